// A tracking rate (Init's fps=N): which frames are tracked, told from the frames' own times.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "tracking/tracked_frame_rate.h"

namespace vistrel {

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
int framesTaken(const RateCase& c, TrackedFrameRate& rate) {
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
  TrackedFrameRate rate;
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
  TrackedFrameRate rate;
  rate.restart(30);
  EXPECT_TRUE(rate.admit(0.0, 0));
  EXPECT_FALSE(rate.admit(1.0 / 60, 0));
  EXPECT_TRUE(rate.admit(5.0, 0)) << "the first frame after a five-second gap";
  EXPECT_FALSE(rate.admit(5.0 + 1.0 / 60, 0)) << "no catching up after the gap";
  EXPECT_TRUE(rate.admit(5.0 + 2.0 / 60, 0));
}

TEST(TrackedFrameRate, NotANumberForATimeSwitchesToTheArrivalClock) {
  TrackedFrameRate rate;
  rate.restart(30);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::int64_t frameNs = 16'666'667;
  int taken = 0;
  for (int n = 0; n < 60; ++n) taken += rate.admit(nan, n * frameNs) ? 1 : 0;
  EXPECT_EQ(taken, 30);
}

}  // namespace

}  // namespace vistrel
