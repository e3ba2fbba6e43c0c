// vistrel-vmc as a user runs it: a real OSC receiver (liblo's oscdump) on a free loopback port
// while the program tracks the library's sample camera, its files source, and the command lines
// it must refuse. test_vmc_receivers checks more with both decoders.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vistrel/vistrel.h"
#include "vmc/osc_receiver.h"
#include "vmc/sample_stream.h"

namespace vistrel {

namespace {

const std::string kProgram = std::string(VISTREL_BINARY_DIR) + "/bin/vistrel-vmc";
const std::string kLsanOptions =
    "LSAN_OPTIONS=suppressions=" VISTREL_LSAN_SUPPRESSIONS ":fast_unwind_on_malloc=0";

std::string dumpPath(const std::string& name) {
  return std::string(VISTREL_BINARY_DIR) + "/" + name + ".oscdump";
}

// Runs the program against a fresh oscdump; the bundles it received.
std::vector<OscBundle> runAgainstOscdump(const std::string& name, std::vector<std::string> args,
                                         int& status, std::string& errText) {
  OscReceiver receiver;
  std::vector<OscBundle> bundles;
  if (!receiver.start(dumpPath(name))) {
    ADD_FAILURE() << "oscdump (liblo-tools) cannot be started";
    return bundles;
  }
  args.insert(args.begin(), {kProgram, "--port", std::to_string(receiver.port())});
  status = runProgram(args, errText, 120);
  std::string error;
  EXPECT_TRUE(receiver.finish(bundles, error)) << error;
  return bundles;
}

void expectAllPass(const std::vector<VmcCheck>& checks) {
  for (const VmcCheck& c : checks) EXPECT_TRUE(c.ok) << c.name << ": " << c.detail;
}

struct BadCommandLine {
  std::vector<std::string> args;
  const char* says;  // part of the message on standard error
};

}  // namespace

TEST(VmcProgram, SampleCameraReachesARealReceiverAsTheProtocolSays) {
  int status = -1;
  std::string errText;
  const std::vector<OscBundle> bundles =
      runAgainstOscdump("vmc_sample", {"--sample", "--seconds", "3"}, status, errText);
  ASSERT_EQ(status, 0) << errText;
  VmcStreamExpectation expected;
  ASSERT_TRUE(sampleStreamExpectation(expected, 3));
#if defined(VISTREL_VMC_SLOW_TRACKING)
  // Under a sanitizer the tracking step, not the sender, sets the pace: a few results a second,
  // and the filtered roll trails the clip's turns by more between them.
  expected.minRate = 0.15 * kSampleFps;
  expected.minBundles = static_cast<int>(0.1 * 3 * kSampleFps);
  expected.rollTolerance = 8;
#endif
  std::vector<VmcCheck> checks = checkVmcStart(bundles);
  const std::vector<VmcCheck> stream = checkVmcStream(bundles, expected);
  checks.insert(checks.end(), stream.begin(), stream.end());
  expectAllPass(checks);
  for (const VmcCheck& c : checks) std::printf("%s: %s\n", c.name.c_str(), c.detail.c_str());
}

TEST(VmcProgram, OptionsChangeBonesClipsMirrorAndRate) {
  int status = -1;
  std::string errText;
  const std::vector<OscBundle> bundles =
      runAgainstOscdump("vmc_options",
                        {"--sample", "--seconds", "2", "--neck", "--perfect-sync", "--no-mirror",
                         "--rate", "12", "--no-presets", "--move", "--options", "fov=70"},
                        status, errText);
  ASSERT_EQ(status, 0) << errText;
  VmcStreamExpectation expected;
  expected.bones = {"Neck", "Head"};
  expected.blends = {"Blink_L", "Blink_R", "A", "I", "U", "E", "O"};  // --no-presets
  expected.move = true;
  const char* const coefficients[] = VISTREL_ARKIT_NAMES;
  for (const char* name : coefficients) {
    std::string clip = name;
    clip[0] = static_cast<char>(clip[0] - 'a' + 'A');
    expected.blends.push_back(clip);
  }
  expected.mirror = false;
  expected.minRate = 9;
  expected.maxRate = 12.5;
  expected.minBundles = 10;
  expectAllPass(checkVmcStream(bundles, expected));
}

// The sample camera delivers 30 frames a second in mode 0; with --track-fps 10 a third of them
// are tracked, and there is one bundle per new result.
TEST(VmcProgram, TrackFpsTracksFewerFramesAndSendsABundleForEach) {
  int status = -1;
  std::string errText;
  const std::vector<OscBundle> bundles = runAgainstOscdump(
      "vmc_track_fps", {"--sample", "--seconds", "3", "--track-fps", "10"}, status, errText);
  ASSERT_EQ(status, 0) << errText;
  VmcStreamExpectation expected;
  expected.maxRate = 10.5;
#if defined(VISTREL_VMC_SLOW_TRACKING)
  // Few results in the window: the jitter of its two end frames weighs more.
  expected.maxRate = 12;
  expected.minBundles = 3;
#else
  expected.minBundles = 15;
#endif
  expectAllPass(checkVmcStream(bundles, expected));
}

TEST(VmcProgram, ImageFilesPlayThroughTheLinkedLibrary) {
  int status = -1;
  std::string errText;
  const std::string portrait = std::string(VISTREL_TESTDATA_DIR) + "/astronaut.png";
  const std::vector<OscBundle> bundles =
      runAgainstOscdump("vmc_files", {portrait, portrait, portrait}, status, errText);
  ASSERT_EQ(status, 0) << errText;
  VmcStreamExpectation expected;
  expected.minBundles = 1;
  expectAllPass(checkVmcStream(bundles, expected));
  size_t results = 0;
  for (const OscBundle& b : bundles) results += b.messages.size() > 2 ? 1 : 0;
  EXPECT_GE(results, 1u);
  EXPECT_LE(results, 3u) << "one frame per new result, and there are three pictures";
}

TEST(VmcProgram, CtrlCClosesTheSessionAndEndsCleanly) {
  OscReceiver receiver;
  ASSERT_TRUE(receiver.start(dumpPath("vmc_interrupt")));
  const std::string errPath = dumpPath("vmc_interrupt") + ".stderr";
  ChildProcess program;
  ASSERT_TRUE(program.start({kProgram, "--sample", "--port", std::to_string(receiver.port())}, "",
                            errPath));
  // Until the first bundles are out: the session runs and has no end of its own.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (readFile(dumpPath("vmc_interrupt")).find("/VMC/Ext/Blend/Apply") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  program.interrupt();
  EXPECT_EQ(program.wait(10), 0) << readFile(errPath);
  EXPECT_NE(readFile(errPath).find("bundles sent"), std::string::npos)
      << "the closing summary comes after the session closed: " << readFile(errPath);
  std::vector<OscBundle> bundles;
  std::string error;
  ASSERT_TRUE(receiver.finish(bundles, error)) << error;
  EXPECT_GE(bundles.size(), 1u);
}

// A broadcast address: the socket (without SO_BROADCAST) refuses every datagram.
TEST(VmcProgram, ARunThatSentNothingFailsAndSaysWhy) {
  std::string errText;
  const int status = runProgram(
      {kProgram, "--sample", "--host", "255.255.255.255", "--port", "39539", "--seconds", "1.5"},
      errText, 60);
  EXPECT_EQ(status, 3) << errText;
  EXPECT_NE(errText.find("0 bundles sent"), std::string::npos) << errText;
  EXPECT_NE(
      errText.find("nothing was sent: the socket took none of the bundles (Permission denied)"),
      std::string::npos)
      << errText;
}

TEST(VmcProgram, BadCommandLinesAreRefusedWithStatusTwoAndSaySo) {
  const std::string notAnImage = std::string(VISTREL_TESTDATA_DIR) + "/README.md";
  const BadCommandLine cases[] = {
      {{"--port", "0"}, "--port takes a whole number from 1 to 65535, not \"0\""},
      {{"--port", "65536"}, "--port takes a whole number from 1 to 65535"},
      {{"--port", "39539x"}, "--port takes a whole number from 1 to 65535"},
      {{"--port"}, "--port needs a value"},
      {{"--host", "no-such-host.invalid", "--sample"}, "no-such-host.invalid: unknown host"},
      {{"--sample", "--camera", "7"}, "give one source"},
      {{"--camera", "7"}, "camera 7: no such camera (there are 1)"},
      {{"--mode", "6"}, "--mode takes a whole number from 0 to 5"},
      {{"--rate", "0"}, "--rate takes a number of bundles per second above 0"},
      {{"--track-fps", "0"}, "--track-fps takes a whole number from 1 to 240"},
      {{"--track-fps", "241"}, "--track-fps takes a whole number from 1 to 240"},
      {{"--seconds", "-1"}, "--seconds takes a number of seconds above 0"},
      {{"--mirror", "--no-mirror"}, "give --mirror or --no-mirror"},
      {{"--listen", "0"}, "--listen takes a whole number from 1 to 65535"},
      {{"one.png", "--mode", "1"}, "--mode applies to cameras, not to files"},
      {{"/no/such/picture.png"}, "/no/such/picture.png: no such file"},
      {{notAnImage}, "not an image or video that can be read"},
      {{"--sample", notAnImage}, "give one source"},
      {{"--frobnicate"}, "unknown option --frobnicate"},
  };
  for (const BadCommandLine& c : cases) {
    // OpenCV probing a file that is no video leaks in camera backends (tests/lsan.supp).
    std::vector<std::string> argv = {"env", "VISTREL_CAMERA=sample", kLsanOptions, kProgram};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string errText;
    const int status = runProgram(argv, errText, 60);
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    EXPECT_EQ(status, 2) << shown << errText;
    EXPECT_NE(errText.find(c.says), std::string::npos)
        << shown << ": expected \"" << c.says << "\" in: " << errText;
  }
}

TEST(VmcProgram, HelpAndVersionGoToStandardOutput) {
  std::string errText;
  EXPECT_EQ(runProgram({kProgram, "--help"}, errText), 0);
  EXPECT_EQ(runProgram({kProgram, "--version"}, errText), 0);
  EXPECT_TRUE(errText.empty()) << errText;
}

}  // namespace vistrel
