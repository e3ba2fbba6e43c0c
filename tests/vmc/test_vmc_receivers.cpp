// vistrel-vmc as avatar apps receive it, each behaviour checked with both independent decoders
// (liblo's oscdump and the npm package osc-min): the status from the first moment without a
// face, the calibration states without a grimace while calibrating, the expression rig's closed
// smile as Joy, datagrams that fit one Ethernet frame with Apply last, and recalibration from
// the terminal and from the receiver.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "rig/expression_rig.h"
#include "vistrel/vistrel.h"
#include "vmc/sample_stream.h"
#include "vmc/vmc_run.h"
#include "vmc/vmc_stream_checks.h"

namespace vistrel {

namespace {

constexpr double kFirstStatusWithin = 0.5;  // seconds from start to the first OK and T
#if defined(VISTREL_VMC_SLOW_TRACKING)
constexpr double kStatusRate = 15;  // under a sanitizer a loaded machine may hold the thread up
#else
constexpr double kStatusRate = 25;
#endif
constexpr float kNoGrimace = 0.2f;

const std::string kPortrait = std::string(VISTREL_TESTDATA_DIR) + "/astronaut.png";

// A grey picture with a soft gradient: no face in it.
std::string blankPicture() {
  const std::string path = std::string(VISTREL_BINARY_DIR) + "/vmc_no_face.ppm";
  std::ofstream out(path, std::ios::binary);
  const int width = 320, height = 240;
  out << "P6\n" << width << " " << height << "\n255\n";
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const char v = static_cast<char>(100 + x / 8);
      out << v << v << v;
    }
  }
  return path;
}

std::vector<std::string> repeated(const std::string& file, int times) {
  return std::vector<std::string>(static_cast<size_t>(times), file);
}

bool tracking(const OscBundle& f) {
  return f.messages.size() > 2 && f.messages[0].args.size() == 4 && f.messages[0].args[3] == "1";
}

std::string calibrationOf(const OscBundle& f) {
  return f.messages.empty() || f.messages[0].args.size() < 2 ? "?" : f.messages[0].args[1];
}

// The run of calibration states of the frames with a face, repeats folded: "2 3".
std::string calibrationSequence(const std::vector<OscBundle>& frames) {
  std::string sequence;
  for (const OscBundle& f : frames) {
    if (!tracking(f)) continue;
    const std::string state = calibrationOf(f);
    if (sequence.empty() || sequence.substr(sequence.size() - 1) != state) {
      sequence += (sequence.empty() ? "" : " ") + state;
    }
  }
  return sequence;
}

void expectAllPass(const std::vector<VmcCheck>& checks, OscDecoder decoder) {
  for (const VmcCheck& c : checks) {
    EXPECT_TRUE(c.ok) << decoderName(decoder) << ": " << c.name << ": " << c.detail;
    std::printf("%s: %s: %s\n", decoderName(decoder), c.name.c_str(), c.detail.c_str());
  }
}

// Waits until `text` appears in the growing file past `from`; its end, or npos after `seconds`.
size_t waitFor(const std::string& path, const std::string& text, size_t from, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string dump = readFile(path);
    const size_t at = dump.find(text, std::min(from, dump.size()));
    if (at != std::string::npos) return at + text.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::string::npos;
}

class VmcReceivers : public ::testing::TestWithParam<OscDecoder> {};

}  // namespace

TEST_P(VmcReceivers, StatusGoesOutFromTheFirstMomentOnAClipWithoutAFace) {
  const VmcRun run = runVmc(GetParam(), "vmc_no_face", repeated(blankPicture(), 30));
  ASSERT_EQ(run.status, 0) << run.errText;
  ASSERT_FALSE(run.frames.empty()) << run.errText;
  const double first = unixSeconds(run.frames.front().messages.front()) - run.startedAt;
  EXPECT_LE(first, kFirstStatusWithin) << "the first OK and T came " << first << " s after start";
  for (const OscBundle& f : run.frames) {
    ASSERT_EQ(f.messages.size(), 2u) << "no face: OK and T only, the avatar holds its pose";
    EXPECT_EQ(f.messages[0].address, "/VMC/Ext/OK");
    EXPECT_EQ(f.messages[0].args, (std::vector<std::string>{"1", "0", "0", "0"}));
    EXPECT_EQ(f.messages[1].address, "/VMC/Ext/T");
  }
  // One second of frames and one of the tail, all of it covered at about 30 a second.
  const double span = run.frames.back().time - run.frames.front().time;
  EXPECT_GE(span, 1.5);
  EXPECT_GE(run.frames.size() / span, kStatusRate)
      << run.frames.size() << " frames in " << span << " s";
  std::printf("%s: first status %.3f s after start, %zu frames in %.2f s\n",
              decoderName(GetParam()), first, run.frames.size(), span);
}

// The portrait smiles, and a held smile is an expression the library keeps, not a neutral: by
// itself it stays calibrating. Enter then takes this face as the neutral whatever it shows.
TEST_P(VmcReceivers, CalibratingFirstThenCalibratedWithoutAGrimaceOnTheStillPortrait) {
  const VmcRun run = runVmc(GetParam(), "vmc_calibration", repeated(kPortrait, 120),
                            [](ChildProcess& program, const std::string& dump) {
                              const size_t at = waitFor(dump, "iiii 1 2 0 1", 0, 30);
                              ASSERT_NE(at, std::string::npos) << "never calibrating";
                              std::this_thread::sleep_for(std::chrono::seconds(1));
                              ASSERT_TRUE(program.writeInput("\n"));
                            });
  ASSERT_EQ(run.status, 0) << run.errText;
  VmcStreamExpectation expected;
  expected.minBundles = 90;
  expectAllPass(checkVmcStream(run.frames, expected), GetParam());
  EXPECT_EQ(calibrationSequence(run.frames), "2 3") << "calibrating (2) first, then calibrated";

  // No grimace: while calibrating every clip stays within kNoGrimace of its steady reading of
  // this one picture (its median over those frames), from the very first frame on.
  std::map<std::string, std::vector<float>> calibrating;
  for (const OscBundle& f : run.frames) {
    if (!tracking(f) || calibrationOf(f) != "2") continue;
    for (const OscMessage& m : f.messages) {
      if (m.address == "/VMC/Ext/Blend/Val") calibrating[m.args[0]].push_back(m.number(1));
    }
  }
  ASSERT_FALSE(calibrating.empty()) << "no frame while calibrating";
  float worst = 0;
  std::string worstClip;
  for (auto& clip : calibrating) {
    std::vector<float> sorted = clip.second;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    for (float v : clip.second) {
      if (std::abs(v - sorted[sorted.size() / 2]) > worst) {
        worst = std::abs(v - sorted[sorted.size() / 2]);
        worstClip = clip.first;
      }
    }
  }
  EXPECT_LE(worst, kNoGrimace) << worstClip << " moved " << worst << " while calibrating";
  std::printf("%s: %zu frames calibrating, the largest move of a clip %.3f (%s)\n",
              decoderName(GetParam()), calibrating.begin()->second.size(), worst,
              worstClip.c_str());
}

TEST_P(VmcReceivers, PerfectSyncWithTheNeckFitsInDatagramsWithApplyLast) {
  const VmcRun run = runVmc(GetParam(), "vmc_datagrams",
                            {"--sample", "--seconds", "2", "--perfect-sync", "--neck"});
  ASSERT_EQ(run.status, 0) << run.errText;
  VmcStreamExpectation expected;
  perfectSyncWithNeck(expected);
  expected.minBundles = 20;
  expectAllPass(checkVmcStream(run.frames, expected), GetParam());  // Apply ends each frame
  if (GetParam() == OscDecoder::OscMin) {
    expectAllPass(checkVmcDatagrams(run.frames, run.datagrams, kMaxDatagram), GetParam());
    EXPECT_GT(run.datagrams.size(), run.frames.size()) << "a frame of 67 clips needs several";
    std::map<size_t, int> sizes;
    for (const OscDatagram& d : run.datagrams) ++sizes[d.size];
    for (const auto& s : sizes) std::printf("  %d datagrams of %zu bytes\n", s.second, s.first);
  }
}

TEST_P(VmcReceivers, TheRigsClosedSmileIsJoyNotI) {
  std::string error;
  const auto rig = vistrel::rig::ExpressionRig::ofSamplePortrait(&error);
  ASSERT_TRUE(rig) << error;
  const std::string smile = std::string(VISTREL_BINARY_DIR) + "/vmc_closed_smile.png";
  ASSERT_TRUE(cv::imwrite(smile, rig->render(vistrel::rig::Movement::cornersRaised, 1.0)));
  const VmcRun run = runVmc(GetParam(), "vmc_closed_smile", repeated(smile, 30));
  ASSERT_EQ(run.status, 0) << run.errText;
  int frames = 0;
  for (const OscBundle& f : run.frames) {
    if (!tracking(f)) continue;
    float joy = -1, i = -1;
    for (const OscMessage& m : f.messages) {
      if (m.address != "/VMC/Ext/Blend/Val") continue;
      if (m.args[0] == "Joy") joy = m.number(1);
      if (m.args[0] == "I") i = m.number(1);
    }
    EXPECT_GT(joy, i) << "frame " << frames;
    EXPECT_GE(joy, 0.5f) << "frame " << frames;
    EXPECT_LE(i, 0.1f) << "frame " << frames;
    if (frames++ == 0) std::printf("%s: Joy %.3f, I %.3f\n", decoderName(GetParam()), joy, i);
  }
  EXPECT_GE(frames, 20);
}

// The coordinate table as both decoders read it: the sample clip's known roll on the Head, with
// the head's movement on the root.
TEST_P(VmcReceivers, TheSampleClipsRollAndMovementReachBothDecoders) {
  const VmcRun run = runVmc(GetParam(), "vmc_roll", {"--sample", "--seconds", "3", "--move"});
  ASSERT_EQ(run.status, 0) << run.errText;
  VmcStreamExpectation expected;
  ASSERT_TRUE(sampleStreamExpectation(expected, 3));
  expected.move = true;
#if defined(VISTREL_VMC_SLOW_TRACKING)
  // Under a sanitizer fewer clip frames are tracked, so the filtered roll trails the turns more.
  expected.minRate = 0.15 * kSampleFps;
  expected.minBundles = static_cast<int>(0.1 * 3 * kSampleFps);
  expected.rollTolerance = 8;
#endif
  expectAllPass(checkVmcStream(run.frames, expected), GetParam());
  float farthest = 0;  // the clip moves the portrait about, so the root goes with it
  for (const OscBundle& f : run.frames) {
    for (const OscMessage& m : f.messages) {
      if (m.address != "/VMC/Ext/Root/Pos") continue;
      for (size_t k = 1; k <= 3; ++k) farthest = std::max(farthest, std::abs(m.number(k)));
    }
  }
  EXPECT_GT(farthest, 0.01f) << "--move: the root never moved";
}

INSTANTIATE_TEST_SUITE_P(BothDecoders, VmcReceivers,
                         ::testing::Values(OscDecoder::Oscdump, OscDecoder::OscMin),
                         [](const auto& info) {
                           return std::string(info.param == OscDecoder::Oscdump ? "oscdump"
                                                                                : "oscmin");
                         });

TEST(VmcCalibration, EnterAndTheReceiversRequestBothRecalibrate) {
  const int listen = freeLoopbackPort();
  const std::string port = std::to_string(listen);
  const VmcRun run = runVmc(
      OscDecoder::Oscdump, "vmc_recalibrate", {"--sample", "--seconds", "20", "--listen", port},
      [&](ChildProcess& program, const std::string& dump) {
        size_t at = waitFor(dump, "iiii 1 3 0 1", 0, 30);
        ASSERT_NE(at, std::string::npos) << "never calibrated";
        ASSERT_TRUE(program.writeInput("\n"));  // Enter
        at = waitFor(dump, "iiii 1 2 0 1", at, 10);
        ASSERT_NE(at, std::string::npos) << "Enter did not recalibrate";
        at = waitFor(dump, "iiii 1 3 0 1", at, 10);
        ASSERT_NE(at, std::string::npos);
        // What is not a well-formed request changes nothing: a string mode, then no OSC at all.
        std::string errText;
        EXPECT_EQ(runProgram({"oscsend", "127.0.0.1", port, "/VMC/Ext/Set/Calib/Exec", "s", "x"},
                             errText),
                  0)
            << errText;
        EXPECT_EQ(
            runProgram({"bash", "-c", "printf 'no osc here' >/dev/udp/127.0.0.1/" + port}, errText),
            0);
        EXPECT_EQ(runProgram({"oscsend", "127.0.0.1", port, "/VMC/Ext/Set/Calib/Exec", "i", "0"},
                             errText),
                  0)
            << errText;
        at = waitFor(dump, "iiii 1 2 0 1", at, 10);
        ASSERT_NE(at, std::string::npos) << "the calibration request did not recalibrate";
        ASSERT_NE(waitFor(dump, "iiii 1 3 0 1", at, 10), std::string::npos);
        program.interrupt();
      });
  ASSERT_EQ(run.status, 0) << run.errText;
  EXPECT_EQ(calibrationSequence(run.frames), "2 3 2 3 2 3");
  EXPECT_NE(run.errText.find("calibrating, asked by the terminal"), std::string::npos)
      << run.errText;
  const std::string byRequest = "calibrating, asked by a calibration request";
  const size_t first = run.errText.find(byRequest);
  EXPECT_NE(first, std::string::npos) << run.errText;
  EXPECT_EQ(run.errText.find(byRequest, first + 1), std::string::npos)
      << "the malformed ones asked for nothing: " << run.errText;
}

}  // namespace vistrel
