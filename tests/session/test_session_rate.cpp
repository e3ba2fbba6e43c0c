// A session on a simulated camera with a tracking rate (Init's fps=N): only the frames due by
// the camera's own frame times are tracked and delivered.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "camera/simulated/simulated_camera.h"
#include "session/face_cap_manager.h"
#include "support/scripted_stages.h"

namespace vistrel {

namespace {

struct CountedImages final : SessionOutput {
  void onImage(const FaceResult&, const unsigned char*, int, int, int) override { ++images; }
  std::atomic<long> images{0};
};

struct SessionRateCase {
  const char* name;
  const char* options;
  long perCameraFrames;  // one image for this many camera frames
};

void PrintTo(const SessionRateCase& c, std::ostream* os) {
  *os << c.name;
}

class SessionTrackingRate : public ::testing::TestWithParam<SessionRateCase> {};

// The simulated camera stamps frame n at n / 60 s; with fps=30 every second frame is due, so
// the images (one per tracked frame) are half the camera's frames, whatever the machine's load.
TEST_P(SessionTrackingRate, DeliversAnImageForEachTrackedFrameOnly) {
  const SessionRateCase& c = GetParam();
  FaceCapManager session;
  session.installModels(std::make_unique<ScriptedDetector>(
                            std::deque<std::vector<FaceBox>>{{FaceBox{200, 100, 100, 100, 0.95f}}}),
                        std::make_unique<ScriptedLandmarker>());
  ASSERT_EQ(session.setTrackingOptions(parseTrackingOptions(c.options)), Status::ok);
  const cv::Mat grey(480, 640, CV_8UC3, cv::Scalar::all(90));
  auto camera = vistrel::camera::simulated::makeSimulatedCamera("Grey", {grey}, 60);
  session.useCameraBackend(camera);
  CountedImages output;
  session.setOutput(&output);
  ASSERT_EQ(session.open(0, 640, 480, 60, 640), VISTREL_OPEN_STARTED);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (camera->framesDelivered() < 60 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  session.close();
  const long cameraFrames = camera->framesDelivered();
  ASSERT_GE(cameraFrames, 60);
  const long due = (cameraFrames + c.perCameraFrames - 1) / c.perCameraFrames;
  EXPECT_LE(output.images.load(), due) << cameraFrames << " camera frames";
  // A loaded machine (or a sanitizer build) may let a due frame replace the one before it while
  // the processing thread is busy; most are still tracked.
  EXPECT_GE(output.images.load(), due / 2) << cameraFrames << " camera frames";
}

INSTANTIATE_TEST_SUITE_P(TrackedFrameRate, SessionTrackingRate,
                         ::testing::Values(SessionRateCase{"EveryFrameByDefault", "", 1},
                                           SessionRateCase{"HalfAtThirty", "fps=30", 2},
                                           SessionRateCase{"ThirdAtTwentyWithLowCpu",
                                                           "detect=lost fps=20", 3}),
                         [](const ::testing::TestParamInfo<SessionRateCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

}  // namespace vistrel
