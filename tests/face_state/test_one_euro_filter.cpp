#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "face_state/face_state_filter.h"
#include "face_state/one_euro_filter.h"

namespace vistrel {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kFrame = 1.0 / 30.0;

OneEuroFilter make(double minCutoff, double beta) {
  std::optional<OneEuroFilter> f =
      OneEuroFilter::create({/*minCutoff=*/minCutoff, /*beta=*/beta, /*derivativeCutoff=*/1.0});
  EXPECT_TRUE(f.has_value());
  return *f;
}

}  // namespace

TEST(OneEuroFilter, RejectsBadParametersNamingThem) {
  struct Case {
    OneEuroParams params;
    const char* named;
  };
  const Case cases[] = {
      {{0.0, 0.1, 1.0}, "minCutoff"},
      {{-1.0, 0.1, 1.0}, "minCutoff"},
      {{kNaN, 0.1, 1.0}, "minCutoff"},
      {{kInf, 0.1, 1.0}, "minCutoff"},
      {{1.0, -0.1, 1.0}, "beta"},
      {{1.0, kNaN, 1.0}, "beta"},
      {{1.0, 0.1, 0.0}, "derivativeCutoff"},
      {{1.0, 0.1, kInf}, "derivativeCutoff"},
      {{1.0, 0.1, 1.0, -1.0}, "speedFloor"},
      {{1.0, 0.1, 1.0, kNaN}, "speedFloor"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(OneEuroFilter::create(c.params, &error).has_value()) << c.named;
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
  }
  std::string error;
  EXPECT_TRUE(OneEuroFilter::create({1.0, 0.0, 1.0}, &error).has_value()) << error;
}

TEST(OneEuroFilter, FirstSamplePassesAndAStillValueStays) {
  OneEuroFilter f = make(/*minCutoff=*/1.0, /*beta=*/0.1);
  EXPECT_EQ(f.filter(12.5, kFrame), 12.5);
  for (int i = 0; i < 30; ++i) EXPECT_DOUBLE_EQ(f.filter(12.5, kFrame), 12.5);
}

TEST(OneEuroFilter, SmoothsNoiseOnAStillValue) {
  OneEuroFilter f = make(/*minCutoff=*/1.0, /*beta=*/0.1);
  double inSquares = 0.0, outSquares = 0.0;
  for (int i = 0; i < 300; ++i) {
    const double noise = (i % 2 == 0 ? 1.0 : -1.0) * (1.0 + 0.3 * std::sin(i * 0.7));
    const double out = f.filter(noise, kFrame);
    if (i >= 30) {
      inSquares += noise * noise;
      outSquares += out * out;
    }
  }
  EXPECT_LT(std::sqrt(outSquares), 0.25 * std::sqrt(inSquares));
}

// beta trades lag for noise: with it a fast ramp is followed closely, without it it lags.
TEST(OneEuroFilter, SpeedRaisesTheCutoff) {
  OneEuroFilter adaptive = make(/*minCutoff=*/1.0, /*beta=*/0.1);
  OneEuroFilter fixed = make(/*minCutoff=*/1.0, /*beta=*/0.0);
  double lagAdaptive = 0.0, lagFixed = 0.0;
  for (int i = 0; i <= 30; ++i) {
    const double value = 60.0 * i * kFrame;  // 60 units per second
    lagAdaptive = value - adaptive.filter(value, kFrame);
    lagFixed = value - fixed.filter(value, kFrame);
  }
  EXPECT_LT(lagAdaptive, 0.4 * lagFixed);
  EXPECT_GT(lagAdaptive, 0.0);
}

// A head turning 5 degrees a frame, 0 -> +30 -> -30 -> 0, at 30 frames a second.
std::vector<double> fastSweep() {
  std::vector<double> v;
  for (int i = 0; i <= 6; ++i) v.push_back(5.0 * i);
  for (int i = 1; i <= 12; ++i) v.push_back(30.0 - 5.0 * i);
  for (int i = 1; i <= 6; ++i) v.push_back(-30.0 + 5.0 * i);
  return v;
}

double worstLag(OneEuroFilter f, const std::vector<double>& values) {
  double worst = 0.0;
  for (double v : values) worst = std::max(worst, std::abs(f.filter(v, kFrame) - v));
  return worst;
}

// Through a turn-back the smoothed signed speed passes through zero and closes the filter; its
// smoothed magnitude keeps it open.
TEST(OneEuroFilter, SpeedMagnitudeKeepsTheFilterOpenThroughATurnBack) {
  OneEuroParams params = FaceStateFilterParams().angles;
  ASSERT_TRUE(params.followSpeedMagnitude);
  const double magnitude = worstLag(*OneEuroFilter::create(params), fastSweep());
  params.followSpeedMagnitude = false;
  const double signedSpeed = worstLag(*OneEuroFilter::create(params), fastSweep());
  std::printf(
      "worst lag on the 5-degree sweep: %.2f deg following the speed's magnitude, %.2f "
      "following the signed speed\n",
      magnitude, signedSpeed);
  EXPECT_LT(magnitude, 1.0);
  EXPECT_GT(signedSpeed, 2.0 * magnitude);
}

// Noise whose frame-to-frame steps look like a speed below the floor leaves the cutoff at its
// minimum; without the floor the same beta lets it through.
TEST(OneEuroFilter, SpeedFloorKeepsNoiseFromOpeningTheFilter) {
  const OneEuroParams floored{/*minCutoff=*/0.5, /*beta=*/0.5, /*derivativeCutoff=*/4.0,
                              /*speedFloor=*/10.0, /*followSpeedMagnitude=*/true};
  OneEuroParams open = floored;
  open.speedFloor = 0.0;
  OneEuroFilter withFloor = *OneEuroFilter::create(floored);
  OneEuroFilter withoutFloor = *OneEuroFilter::create(open);
  double squaresWith = 0.0, squaresWithout = 0.0;
  for (int i = 0; i < 300; ++i) {
    // Steps of about 0.14 degrees: 4 degrees a second at 30 frames a second.
    const double noise = 0.1 * (i % 2 == 0 ? 1.0 : -1.0) * (1.0 + 0.3 * std::sin(i * 0.7));
    const double a = withFloor.filter(noise, kFrame);
    const double b = withoutFloor.filter(noise, kFrame);
    if (i < 30) continue;
    squaresWith += a * a;
    squaresWithout += b * b;
  }
  EXPECT_LT(std::sqrt(squaresWith), 0.5 * std::sqrt(squaresWithout));
}

TEST(OneEuroFilter, IgnoresBrokenSamplesAndResets) {
  OneEuroFilter f = make(/*minCutoff=*/1.0, /*beta=*/0.1);
  f.filter(3.0, kFrame);
  EXPECT_EQ(f.filter(kNaN, kFrame), 3.0);
  EXPECT_EQ(f.filter(50.0, 0.0), 3.0) << "no time passed";
  EXPECT_EQ(f.filter(50.0, kNaN), 3.0);
  f.reset();
  EXPECT_EQ(f.filter(50.0, kFrame), 50.0);
}

TEST(FaceStateFilter, RejectsABadSetNamingIt) {
  FaceStateFilterParams params;
  params.gaze.beta = -1.0;
  std::string error;
  EXPECT_FALSE(FaceStateFilter::create(params, &error).has_value());
  EXPECT_NE(error.find("gaze"), std::string::npos) << error;
  EXPECT_NE(error.find("beta"), std::string::npos) << error;
  EXPECT_TRUE(FaceStateFilter::create(FaceStateFilterParams()).has_value());
}

TEST(FaceStateFilter, QuaternionFollowsTheSmoothedAnglesAndLossResets) {
  std::optional<FaceStateFilter> filter = FaceStateFilter::create(FaceStateFilterParams());
  ASSERT_TRUE(filter);
  VistrelFaceState state{};
  state.hasFace = 1;
  state.yaw = 0.0f;
  filter->apply(state, kFrame);
  state.yaw = 30.0f;
  state.rotation[0] = state.rotation[1] = state.rotation[2] = state.rotation[3] = 0.0f;
  filter->apply(state, kFrame);
  EXPECT_GT(state.yaw, 0.0f);
  EXPECT_LT(state.yaw, 30.0f);
  // A rotation about y alone by the smoothed yaw: (0, sin(yaw/2), 0, cos(yaw/2)).
  const double half = state.yaw * 3.14159265358979323846 / 360.0;
  EXPECT_NEAR(state.rotation[1], std::sin(half), 1e-6);
  EXPECT_NEAR(state.rotation[3], std::cos(half), 1e-6);

  VistrelFaceState lost{};
  filter->apply(lost, kFrame);
  EXPECT_EQ(lost.yaw, 0.0f) << "a state without a face passes unchanged";
  state.yaw = 30.0f;
  filter->apply(state, kFrame);
  EXPECT_EQ(state.yaw, 30.0f) << "after a lost face the filter starts afresh";
}

}  // namespace vistrel
