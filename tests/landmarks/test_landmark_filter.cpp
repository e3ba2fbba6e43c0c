#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/face_geometry.h"
#include "landmarks/landmark_filter.h"

namespace vistrel {

namespace {

constexpr int kPoints = 70;

std::vector<cv::Point2f> constantPoints(float value) {
  return std::vector<cv::Point2f>(kPoints, cv::Point2f(value, value));
}

TEST(SmoothPoints, FirstCallReturnsItsInputAndHalvesTheVariance) {
  LandmarkFilter filter;
  std::vector<cv::Point2f> points(kPoints);
  for (int i = 0; i < kPoints; ++i) points[i] = cv::Point2f(100.0f + i, 10.0f + 37.25f * i);
  const std::vector<cv::Point2f> input = points;
  filter.smoothPoints(points.data(), kPoints);
  for (int i = 0; i < kPoints; ++i) {
    EXPECT_NEAR(points[i].x, input[i].x, 1e-6) << i;
    EXPECT_NEAR(points[i].y, input[i].y, 1e-6 * std::max(1.0f, input[i].y)) << i;
  }
  EXPECT_EQ(points[0].x, 100.0f);
  ASSERT_EQ(filter.stageA().channelCount(), 2 * kPoints);
  ASSERT_EQ(filter.stageB().channelCount(), 2 * kPoints);
  for (int c = 0; c < 2 * kPoints; ++c) {
    EXPECT_NEAR(filter.stageA().variance(c), 0.5025f, 1e-4) << c;
    EXPECT_NEAR(filter.stageB().variance(c), 0.5025f, 1e-4) << c;
  }
}

TEST(SmoothPoints, ConstantInputStaysAndTheVarianceSettles) {
  LandmarkFilter filter;
  for (int call = 0; call < 100; ++call) {
    std::vector<cv::Point2f> points = constantPoints(100.0f);
    filter.smoothPoints(points.data(), kPoints);
    for (const cv::Point2f& p : points) {
      ASSERT_NEAR(p.x, 100.0f, 1e-6) << "call " << call;
      ASSERT_NEAR(p.y, 100.0f, 1e-6) << "call " << call;
    }
  }
  EXPECT_NEAR(filter.stageA().variance(0), 0.0951f, 1e-4);
  EXPECT_NEAR(filter.stageB().variance(139), 0.0951f, 1e-4);
}

TEST(SmoothPoints, StepAfterRestIsFollowedAlmostAtOnce) {
  LandmarkFilter filter;
  for (int call = 0; call < 100; ++call) {
    std::vector<cv::Point2f> points = constantPoints(100.0f);
    filter.smoothPoints(points.data(), kPoints);
  }
  std::vector<cv::Point2f> points = constantPoints(150.0f);
  filter.smoothPoints(points.data(), kPoints);
  EXPECT_NEAR(points[0].x, 149.96f, 0.01f);
  EXPECT_LT(points[0].x, 150.0f);
  for (int call = 0; call < 10; ++call) {
    points = constantPoints(150.0f);
    filter.smoothPoints(points.data(), kPoints);
    for (const cv::Point2f& p : points) {
      ASSERT_NEAR(p.x, 150.0f, 0.001f) << "call " << call;
      ASSERT_NEAR(p.y, 150.0f, 0.001f) << "call " << call;
    }
  }
}

TEST(SmoothPoints, EveryValueIsItsOwnChannel) {
  LandmarkFilter a;
  LandmarkFilter b;
  for (int call = 0; call < 5; ++call) {
    std::vector<cv::Point2f> pa = constantPoints(50.0f + call);
    std::vector<cv::Point2f> pb = pa;
    a.smoothPoints(pa.data(), kPoints);
    b.smoothPoints(pb.data(), kPoints);
  }
  std::vector<cv::Point2f> pa = constantPoints(60.0f);
  std::vector<cv::Point2f> pb = pa;
  pb[17].y = 90.0f;  // one channel moves
  a.smoothPoints(pa.data(), kPoints);
  b.smoothPoints(pb.data(), kPoints);
  for (int i = 0; i < kPoints; ++i) {
    EXPECT_EQ(pa[i].x, pb[i].x) << i;
    if (i != 17) {
      EXPECT_EQ(pa[i].y, pb[i].y) << i;
    }
  }
  EXPECT_NE(pa[17].y, pb[17].y);
}

TEST(SmoothPoints, ANewPointCountReseedsBothStages) {
  LandmarkFilter filter;
  for (int call = 0; call < 20; ++call) {
    std::vector<cv::Point2f> points = constantPoints(100.0f);
    filter.smoothPoints(points.data(), kPoints);
  }
  // Fewer points, then more than ever before: each change starts over from its input.
  std::vector<cv::Point2f> few(3, cv::Point2f(400.0f, 50.0f));
  filter.smoothPoints(few.data(), 3);
  for (const cv::Point2f& p : few) EXPECT_EQ(p, cv::Point2f(400.0f, 50.0f));
  EXPECT_EQ(filter.stageA().channelCount(), 6);
  EXPECT_EQ(filter.stageB().channelCount(), 6);
  EXPECT_NEAR(filter.stageA().variance(0), 0.5025f, 1e-4);

  std::vector<cv::Point2f> many(100, cv::Point2f(70.0f, 80.0f));
  filter.smoothPoints(many.data(), 100);
  for (const cv::Point2f& p : many) EXPECT_EQ(p, cv::Point2f(70.0f, 80.0f));
  EXPECT_EQ(filter.stageB().channelCount(), 200);

  // And it smooths the new layout from then on: a small step is damped.
  many.assign(100, cv::Point2f(70.5f, 80.0f));
  filter.smoothPoints(many.data(), 100);
  EXPECT_GT(many[99].x, 70.0f);
  EXPECT_LT(many[99].x, 70.5f);
}

TEST(SmoothPoints, NothingToSmoothChangesNothing) {
  LandmarkFilter filter;
  filter.smoothPoints(nullptr, kPoints);
  cv::Point2f point(1.0f, 2.0f);
  filter.smoothPoints(&point, 0);
  EXPECT_FALSE(filter.stageA().initialized());
  EXPECT_EQ(point, cv::Point2f(1.0f, 2.0f));
}

// Parameters that put the jump rule within exact reach: a vanishing low-pass cutoff keeps the
// ratio at 1, so the estimate is previous + gain * (input - previous).
void jumpUpdate(ScalarSmootherBank& bank, float& value, float processNoise) {
  SmootherParameters p;
  p.frequency = 30.0f;
  p.minCutoff = 1e-30f;
  p.beta = 0.0f;
  p.derivativeCutoff = 10.0f;
  p.linearSpeedWeight = 0.0f;
  p.quadraticSpeedWeight = 0.0f;
  p.processNoise = processNoise;
  const std::optional<SmootherSettings> settings = SmootherSettings::create(p);
  ASSERT_TRUE(settings.has_value());
  bank.update(&value, &value, 1, *settings);
}

struct JumpCase {
  const char* name;
  float previous;
  float input;
  float expected;
  float variance;  // after the call: 0.8 when the estimate stands, the prior 0.5 when it jumps
};

class JumpRule : public ::testing::TestWithParam<JumpCase> {};

TEST_P(JumpRule, ReplacesOnlyEstimatesMoreThan200Away) {
  const JumpCase c = GetParam();
  ScalarSmootherBank bank;
  float value = c.previous;
  jumpUpdate(bank, value, /*processNoise=*/0.0f);  // seeds; variance 1 -> 1 / 2
  ASSERT_EQ(value, c.previous);
  ASSERT_EQ(bank.variance(0), 0.5f);
  value = c.input;
  jumpUpdate(bank, value, /*processNoise=*/3.5f);  // predicted variance 4, gain 4 / 5
  EXPECT_EQ(value, c.expected) << c.name;
  EXPECT_NEAR(bank.variance(0), c.variance, 1e-6) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JumpRule,
    ::testing::Values(JumpCase{"exactly_200_above_stands", 1000.0f, 0.0f, 200.0f, 0.8f},
                      JumpCase{"exactly_200_below_stands", -1000.0f, 0.0f, -200.0f, 0.8f},
                      JumpCase{"over_200_above_jumps", 1000.0f, -10.0f, -10.0f, 0.5f},
                      JumpCase{"over_200_below_jumps", -1000.0f, 10.0f, 10.0f, 0.5f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SmoothBox, FreshFilterHoldsTheFirstBox) {
  LandmarkFilter filter;
  cv::Rect box(10, 20, 100, 100);
  EXPECT_EQ(filter.smoothBox(box, 0.85f), 1.0f);
  EXPECT_EQ(box, cv::Rect(10, 20, 100, 100));
}

struct BoxCase {
  const char* name;
  cv::Rect next;
  float threshold;  // negative: use the pair's own overlap
  bool held;
};

class SmoothBoxThreshold : public ::testing::TestWithParam<BoxCase> {};

TEST_P(SmoothBoxThreshold, HoldsOnlyAboveTheThreshold) {
  const BoxCase c = GetParam();
  const cv::Rect first(0, 0, 100, 100);
  LandmarkFilter filter;
  cv::Rect box = first;
  filter.smoothBox(box, 0.85f);
  const float threshold = c.threshold < 0 ? boxIoU(first, c.next) : c.threshold;
  box = c.next;
  EXPECT_EQ(filter.smoothBox(box, threshold), boxIoU(first, c.next)) << c.name;
  EXPECT_EQ(box, c.held ? first : c.next) << c.name;
  // The box handed back is the one held from now on: a box one pixel off comes back as it.
  // A held box without area overlaps nothing, so the next box passes through instead.
  cv::Rect probe = box + cv::Point(1, 0);
  filter.smoothBox(probe, 0.85f);
  EXPECT_EQ(probe, box.area() > 0 ? box : box + cv::Point(1, 0)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, SmoothBoxThreshold,
                         ::testing::Values(BoxCase{"above", {2, 0, 100, 100}, 0.85f, true},
                                           BoxCase{"equal", {5, 0, 100, 100}, -1.0f, false},
                                           BoxCase{"below", {30, 0, 100, 100}, 0.85f, false},
                                           BoxCase{"zero_width", {0, 0, 0, 100}, 0.0f, false},
                                           BoxCase{"zero_height", {0, 0, 100, 0}, 0.0f, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace vistrel
