// End to end: the sample clip streamed through a simulated camera into a real session with the
// embedded networks. The session mirrors the picture; the results are mirrored back and compared
// with the clip's known motion.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "camera/simulated/simulated_camera.h"
#include "geometry/face_geometry.h"
#include "sample/sample_clip.h"
#include "sample/sample_metrics.h"
#include "session/face_cap_manager.h"

namespace vistrel {

namespace {

// Each frame carries its number in a strip of 16 black or white blocks along the bottom edge.
constexpr int kBlock = 8;
constexpr int kBits = 16;

void stampIndex(cv::Mat& bgr, int index) {
  for (int bit = 0; bit < kBits; ++bit) {
    const bool one = (index >> bit) & 1;
    bgr(cv::Rect(bit * kBlock, bgr.rows - kBlock, kBlock, kBlock))
        .setTo(one ? cv::Scalar::all(255) : cv::Scalar::all(0));
  }
}

// The session's image is mirrored: block `bit` sits at the right edge, counted leftwards.
int readIndex(const unsigned char* rgb, int width, int height) {
  int index = 0;
  const int y = height - kBlock / 2;
  for (int bit = 0; bit < kBits; ++bit) {
    const int x = width - 1 - (bit * kBlock + kBlock / 2);
    if (rgb[(y * width + x) * 3 + 1] > 128) index |= 1 << bit;
  }
  return index;
}

struct Received {
  int index;
  FaceResult result;
};

std::mutex receivedMutex;
std::vector<Received> received;

struct ReceivingOutput final : SessionOutput {
  void onImage(const FaceResult& result, const unsigned char* image, int width, int height,
               int) override {
    std::lock_guard<std::mutex> lock(receivedMutex);
    received.push_back({readIndex(image, width, height), result});
  }
};

// The measurement in the clip's own pixels: x mirrored back, the roll's sense turned back.
double processCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-3;
}

SampleMeasurement unmirror(const FaceResult& r) {
  SampleMeasurement m;
  m.hasFace = r.hasFace;
  for (int k = 0; k < kSamplePoints; ++k) {
    m.points[k] = cv::Point2f(static_cast<float>(r.imageWidth - 1) - r.points[k].x, r.points[k].y);
  }
  m.roll = -rollAngle(cv::Point2f(r.points[39].x, r.points[39].y),
                      cv::Point2f(r.points[42].x, r.points[42].y));
  return m;
}

TEST(SessionOnTheSampleClip, FollowsTheFaceTheRollAndTheMotion) {
  std::vector<SampleFrame> clip = makeSampleClip(defaultSamplePortrait());
  ASSERT_FALSE(clip.empty()) << defaultSamplePortrait();
  std::vector<cv::Mat> frames;
  for (size_t i = 0; i < clip.size(); ++i) {
    cv::Mat frame = clip[i].image.clone();
    stampIndex(frame, static_cast<int>(i));
    frames.push_back(frame);
  }

  FaceCapManager session;
  ASSERT_TRUE(session.createModels(1));
  auto camera = vistrel::camera::simulated::makeSimulatedCamera("Sample clip", frames, 30, false);
  session.useCameraBackend(camera);
  ReceivingOutput output;
  session.setOutput(&output);
  const double cpuBeforeMs = processCpuMs();
  ASSERT_EQ(session.open(0, 640, 480, 30, 640), VISTREL_OPEN_STARTED);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (camera->framesDelivered() < static_cast<long>(frames.size()) &&
         std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the last frame in hand
  session.close();
  const double cpuMs = processCpuMs() - cpuBeforeMs;

  std::vector<SampleFrame> seen;
  std::vector<SampleMeasurement> measured;
  {
    std::lock_guard<std::mutex> lock(receivedMutex);
    for (const Received& r : received) {
      ASSERT_LT(r.index, static_cast<int>(clip.size()));
      seen.push_back(clip[r.index]);
      measured.push_back(unmirror(r.result));
    }
  }
  // Only the newest frame is tracked; on a loaded machine some frames are passed over.
  ASSERT_GE(seen.size(), clip.size() / 3) << "frames tracked";
  const SampleReport report = evaluateSample(seen, measured);
  std::printf(
      "tracked %d of %zu frames, a face in %d; roll error mean %.2f max %.2f deg; "
      "point error %.3f; jitter %.2f px\n",
      report.frames, clip.size(), report.framesWithFace, report.rollErrorMean, report.rollErrorMax,
      report.pointErrorMean, report.jitterPx);
  EXPECT_GE(report.framesWithFace, 0.95 * report.frames);
  EXPECT_LT(report.rollErrorMean, 3.0);
  EXPECT_LT(report.pointErrorMean, 0.1);
  EXPECT_LT(report.jitterPx, 2.0);

  // The step's own CPU count, in nanoseconds: at least a microsecond for each frame it tracked
  // (two network runs take far more), and never more than the whole process used meanwhile.
  const double stepMs = static_cast<double>(session.trackingCpuNs()) * 1e-6;
  EXPECT_GE(stepMs, 1e-3 * static_cast<double>(seen.size()));
  EXPECT_LE(stepMs, cpuMs);
}

}  // namespace

}  // namespace vistrel
