// The smoother's tuning: checked once when the settings are made, with the bad value named;
// the tracking step's settings are the documented defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "landmarks/landmark_filter.h"
#include "landmarks/smoother_parameters.h"

namespace vistrel {

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct BadCase {
  const char* name;
  float SmootherParameters::*field;
  float value;
  const char* named;  // what the error must name
};

void PrintTo(const BadCase& c, std::ostream* os) {
  *os << c.name;
}

class RejectedParameter : public ::testing::TestWithParam<BadCase> {};

TEST_P(RejectedParameter, IsRefusedWithItsNameInTheError) {
  const BadCase& c = GetParam();
  SmootherParameters p;
  p.*c.field = c.value;
  std::string error;
  EXPECT_FALSE(SmootherSettings::create(p, &error).has_value()) << c.name;
  EXPECT_NE(error.find(c.named), std::string::npos) << error;
  EXPECT_FALSE(SmootherSettings::create(p).has_value()) << "without an error text too";
}

INSTANTIATE_TEST_SUITE_P(
    Smoother, RejectedParameter,
    ::testing::Values(
        BadCase{"ZeroFrequency", &SmootherParameters::frequency, 0.0f, "frequency"},
        BadCase{"NegativeFrequency", &SmootherParameters::frequency, -30.0f, "frequency"},
        BadCase{"InfiniteFrequency", &SmootherParameters::frequency, kInf, "frequency"},
        BadCase{"ZeroMinCutoff", &SmootherParameters::minCutoff, 0.0f, "minCutoff"},
        BadCase{"NaNMinCutoff", &SmootherParameters::minCutoff, kNaN, "minCutoff"},
        BadCase{"NegativeBeta", &SmootherParameters::beta, -0.01f, "beta"},
        BadCase{"ZeroDerivativeCutoff", &SmootherParameters::derivativeCutoff, 0.0f,
                "derivativeCutoff"},
        BadCase{"NegativeLinearWeight", &SmootherParameters::linearSpeedWeight, -1.0f,
                "linearSpeedWeight"},
        BadCase{"NaNQuadraticWeight", &SmootherParameters::quadraticSpeedWeight, kNaN,
                "quadraticSpeedWeight"},
        BadCase{"NegativeProcessNoise", &SmootherParameters::processNoise, -0.01f, "processNoise"},
        BadCase{"InfiniteProcessNoise", &SmootherParameters::processNoise, kInf, "processNoise"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST(SmootherSettings, AcceptsZeroWhereZeroMeansOff) {
  SmootherParameters p;
  p.beta = 0.0f;
  p.linearSpeedWeight = 0.0f;
  p.quadraticSpeedWeight = 0.0f;
  p.processNoise = 0.0f;
  const auto settings = SmootherSettings::create(p);
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(settings->parameters().beta, 0.0f);
}

TEST(SmootherSettings, TrackingSettingsAreTheDocumentedDefaultsAtThirtyCallsASecond) {
  const SmootherParameters& p = SmootherSettings::tracking().parameters();
  EXPECT_EQ(p.frequency, 30.0f);
  EXPECT_EQ(p.minCutoff, 0.1f);
  EXPECT_EQ(p.beta, 0.01f);
  EXPECT_EQ(p.derivativeCutoff, 10.0f);
  EXPECT_EQ(p.linearSpeedWeight, 0.0f);
  EXPECT_EQ(p.quadraticSpeedWeight, 1.0f);
  EXPECT_EQ(p.processNoise, 0.01f);
  EXPECT_EQ(SmootherSettings::tracking().speedAlpha(), smoothingFactor(30.0f, 10.0f));
  EXPECT_EQ(LandmarkFilter().settings().parameters().frequency, 30.0f);
}

// The filter uses the settings it was given: with much process noise a still face's one-pixel
// shiver passes almost whole, the tracking settings damp it.
// The largest step between outputs over the last 30 of 90 calls of a 0/1 pixel alternation.
float shiverLeft(LandmarkFilter& filter) {
  float swing = 0.0f;
  float previous = 0.0f;
  std::vector<cv::Point2f> points(70);
  for (int call = 0; call < 90; ++call) {
    std::fill(points.begin(), points.end(), cv::Point2f(100.0f + call % 2, 100.0f));
    filter.smoothPoints(points.data(), 70);
    if (call >= 60) swing = std::max(swing, std::fabs(points[0].x - previous));
    previous = points[0].x;
  }
  return swing;
}

TEST(SmootherSettings, FilterFollowsTheSettingsItWasMadeWith) {
  SmootherParameters loose;
  loose.processNoise = 1000.0f;
  const auto settings = SmootherSettings::create(loose);
  ASSERT_TRUE(settings.has_value());
  LandmarkFilter follows(*settings);
  LandmarkFilter tracking;
  const float looseSwing = shiverLeft(follows);
  const float trackingSwing = shiverLeft(tracking);
  EXPECT_GT(looseSwing, 0.9f);
  EXPECT_LT(trackingSwing, 0.1f);
}

}  // namespace

}  // namespace vistrel
