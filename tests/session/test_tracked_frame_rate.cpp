// A tracking rate (Init's fps=N): which frames are tracked, told from the frames' own times,
// and a session on a simulated camera tracking only those.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>

#include "camera/simulated/simulated_camera.h"
#include "session/face_cap_manager.h"
#include "session/tracked_frame_rate.h"
#include "support/scripted_stages.h"

namespace {

enum class Clock { camera, none, jumpsBack };

struct RateCase {
  const char* name;
  double cameraFps;
  int limit;
  double jitterMs;  // frame times moved alternately early and late by this much
  Clock clock;
  int expected;  // frames taken of ten seconds of the camera's frames
};

void PrintTo(const RateCase& c, std::ostream* os) {
  *os << c.name;
}

// Ten seconds of frames. The arrival clock runs 1000 s ahead of the camera's, and bunches every
// second frame with the one before it, as a busy machine would: only a schedule that does not
// read the arrival clock gets the camera's pace out of it.
int framesTaken(const RateCase& c, vistrel::TrackedFrameRate& rate) {
  rate.restart(c.limit);
  int taken = 0;
  const int frames = static_cast<int>(std::lround(10.0 * c.cameraFps));
  for (int n = 0; n < frames; ++n) {
    const double nominal = n / c.cameraFps;
    double capture = nominal + (n % 2 == 0 ? -1 : 1) * c.jitterMs * 1e-3;
    if (c.clock == Clock::none) capture = 0.0;
    if (c.clock == Clock::jumpsBack && n == frames / 2) capture = 0.0;
    const double arrival =
        1000.0 + (c.clock == Clock::camera ? (n / 2) * 2 / c.cameraFps : nominal);
    if (rate.admit(capture, static_cast<std::int64_t>(arrival * 1e9))) ++taken;
  }
  return taken;
}

class TrackingRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(TrackingRate, TakesTheseFramesOfTenSeconds) {
  const RateCase& c = GetParam();
  vistrel::TrackedFrameRate rate;
  EXPECT_EQ(framesTaken(c, rate), c.expected);
  EXPECT_EQ(framesTaken(c, rate), c.expected) << "again after restart()";
}

INSTANTIATE_TEST_SUITE_P(
    TrackedFrameRate, TrackingRate,
    ::testing::Values(
        RateCase{"NoLimitTakesAll", 60, 0, 0, Clock::camera, 600},
        RateCase{"HalfOfSixty", 60, 30, 0, Clock::camera, 300},
        RateCase{"TwentyFiveOfSixty", 60, 25, 0, Clock::camera, 250},
        RateCase{"FortyOfSixty", 60, 40, 0, Clock::camera, 400},
        RateCase{"FiftyNineOfSixty", 60, 59, 0, Clock::camera, 590},
        RateCase{"OneOfSixty", 60, 1, 0, Clock::camera, 10},
        RateCase{"JitteryThirtyAtThirty", 30, 30, 4, Clock::camera, 300},
        RateCase{"JitterDoesNotRaiseTheRate", 60, 30, 4, Clock::camera, 300},
        RateCase{"SlowerCameraKeepsAll", 30, 60, 0, Clock::camera, 300},
        // The second frame shows that the clock does not move, and starts the new schedule.
        RateCase{"CameraWithoutTimesByArrival", 60, 30, 0, Clock::none, 301},
        RateCase{"ClockJumpingBackByArrival", 60, 30, 0, Clock::jumpsBack, 300}),
    [](const ::testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

TEST(TrackedFrameRate, AFrameAfterAPauseIsTakenAndTheScheduleStartsThere) {
  vistrel::TrackedFrameRate rate;
  rate.restart(30);
  EXPECT_TRUE(rate.admit(0.0, 0));
  EXPECT_FALSE(rate.admit(1.0 / 60, 0));
  EXPECT_TRUE(rate.admit(5.0, 0)) << "the first frame after a five-second gap";
  EXPECT_FALSE(rate.admit(5.0 + 1.0 / 60, 0)) << "no catching up after the gap";
  EXPECT_TRUE(rate.admit(5.0 + 2.0 / 60, 0));
}

TEST(TrackedFrameRate, NotANumberForATimeSwitchesToTheArrivalClock) {
  vistrel::TrackedFrameRate rate;
  rate.restart(30);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::int64_t frameNs = 16'666'667;
  int taken = 0;
  for (int n = 0; n < 60; ++n) taken += rate.admit(nan, n * frameNs) ? 1 : 0;
  EXPECT_EQ(taken, 30);
}

std::atomic<long> imagesDelivered{0};
void countImage(const FaceResult*, const unsigned char*, int, int, int) {
  ++imagesDelivered;
}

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
  session.tracker().setOptions(parseTrackingOptions(c.options));
  const cv::Mat grey(480, 640, CV_8UC3, cv::Scalar::all(90));
  auto camera = vtcamera::simulated::makeSimulatedCamera("Grey", {grey}, 60);
  session.camera().useBackend(camera);
  session.setImageCallback(&countImage);
  imagesDelivered = 0;
  ASSERT_EQ(session.open(0, 640, 480, 60, 640), VISTREL_OPEN_STARTED);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (camera->framesDelivered() < 60 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  session.close();
  const long cameraFrames = camera->framesDelivered();
  ASSERT_GE(cameraFrames, 60);
  const long due = (cameraFrames + c.perCameraFrames - 1) / c.perCameraFrames;
  EXPECT_LE(imagesDelivered.load(), due) << cameraFrames << " camera frames";
  // A loaded machine may let one due frame replace another before the processing thread takes it.
  EXPECT_GE(imagesDelivered.load(), due * 8 / 10) << cameraFrames << " camera frames";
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
