// A session's settings change only between sessions: while one runs, every setter refuses and
// leaves the running session as it was; once it has ended, each setter works again.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "camera/simulated/simulated_camera.h"
#include "session/face_cap_manager.h"
#include "support/scripted_stages.h"
#include "tracking/tracking_options.h"

namespace vistrel {

namespace {

using vistrel::Status;

std::unique_ptr<ScriptedDetector> oneFace() {
  return std::make_unique<ScriptedDetector>(
      std::deque<std::vector<FaceBox>>{{FaceBox{200, 100, 100, 100, 0.95f}}});
}

struct CountingOutput final : SessionOutput {
  std::atomic<int> images{0};
  void onImage(const FaceResult&, const unsigned char*, int, int, int) override { ++images; }
};

// Every setter, each returning its status.
const struct {
  const char* name;
  Status (*apply)(FaceCapManager& session, SessionOutput& output);
} kSetters[] = {
    {"useCameraBackend",
     [](FaceCapManager& s, SessionOutput&) {
       return s.useCameraBackend(std::make_shared<vistrel::camera::simulated::SimulatedBackend>());
     }},
    {"setTrackingOptions",
     [](FaceCapManager& s, SessionOutput&) {
       TrackingOptions options;
       options.detection = DetectionPolicy::whenLost;
       return s.setTrackingOptions(options);
     }},
    {"installModels",
     [](FaceCapManager& s, SessionOutput&) {
       return s.installModels(oneFace(), std::make_unique<ScriptedLandmarker>());
     }},
    {"setOutput", [](FaceCapManager& s, SessionOutput& output) { return s.setOutput(&output); }},
};

TEST(SessionSettings, AreRefusedWhileASessionRunsAndTakenAfterItEnds) {
  CountingOutput output;
  CountingOutput other;
  FaceCapManager session;
  ASSERT_EQ(session.installModels(oneFace(), std::make_unique<ScriptedLandmarker>()), Status::ok);
  ASSERT_EQ(session.setOutput(&output), Status::ok);
  const cv::Mat grey(480, 640, CV_8UC3, cv::Scalar::all(90));
  ASSERT_EQ(
      session.useCameraBackend(vistrel::camera::simulated::makeSimulatedCamera("Grey", {grey}, 60)),
      Status::ok);
  ASSERT_EQ(session.open(0, 640, 480, 60, 640), VISTREL_OPEN_STARTED);

  for (const auto& setter : kSetters) {
    EXPECT_EQ(setter.apply(session, other), Status::refused) << setter.name << " while running";
  }
  EXPECT_EQ(session.tracker().options().detection, DetectionPolicy::everyFrame)
      << "the refused options reached the running tracker";
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (output.images.load() < 3 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(output.images.load(), 3) << "the running session lost its camera or its output";
  EXPECT_EQ(other.images.load(), 0) << "a refused output received images";
  session.close();

  for (const auto& setter : kSetters) {
    EXPECT_EQ(setter.apply(session, other), Status::ok) << setter.name << " after close";
  }
  EXPECT_EQ(session.tracker().options().detection, DetectionPolicy::whenLost);
}

// Init's field of view reaches the face state the session reads the pose through; a refused
// value leaves the default camera.
TEST(SessionSettings, FieldOfViewReachesTheFaceState) {
  FaceCapManager session;
  ASSERT_EQ(session.setTrackingOptions(parseTrackingOptions("fov=40")), Status::ok);
  ASSERT_NE(session.faceState(), nullptr);
  EXPECT_DOUBLE_EQ(session.faceState()->camera().verticalFovDegrees, 40.0);
  ASSERT_EQ(session.setTrackingOptions(parseTrackingOptions("fov=180")), Status::ok);
  EXPECT_DOUBLE_EQ(session.faceState()->camera().verticalFovDegrees, 63.0);
}

}  // namespace

}  // namespace vistrel
