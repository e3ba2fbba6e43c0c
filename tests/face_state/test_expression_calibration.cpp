// The user's neutral and ranges over a session, fed with measures directly.
#include <gtest/gtest.h>

#include "face_state/expression_calibration.h"

namespace vistrel {

namespace {

constexpr double kFrame = 1.0 / 30.0;

ExpressionMeasures neutralOf(double shift) {
  ExpressionMeasures m = canonicalMeasures();
  for (double& v : m.value) v += shift;
  return m;
}

}  // namespace

TEST(ExpressionCalibration, StartsAtTheCanonicalFaceAndSettlesOnTheUser) {
  ExpressionCalibration c;
  const ExpressionMeasures user = neutralOf(0.02);
  EXPECT_DOUBLE_EQ(c.neutral(kJawDrop), canonicalMeasures().value[kJawDrop]);
  c.update(user, kFrame);
  EXPECT_LT(c.neutral(kJawDrop), user.value[kJawDrop] - 0.01) << "one frame barely moves it";
  for (int i = 0; i < 45; ++i) c.update(user, kFrame);
  EXPECT_TRUE(c.settled());
  EXPECT_NEAR(c.neutral(kJawDrop), user.value[kJawDrop], 1e-9) << "settled on the user's own";
  c.reset();
  EXPECT_FALSE(c.settled());
  EXPECT_DOUBLE_EQ(c.neutral(kJawDrop), canonicalMeasures().value[kJawDrop]);
}

TEST(ExpressionCalibration, BlinksDuringSettlingDoNotCloseTheNeutralEye) {
  ExpressionCalibration c;
  ExpressionMeasures shut = canonicalMeasures();
  shut.value[kEyeOpen] = 0.02;
  for (int i = 0; i < 60; ++i) c.update(i % 4 == 0 ? shut : canonicalMeasures(), kFrame);
  EXPECT_NEAR(c.neutral(kEyeOpen), canonicalMeasures().value[kEyeOpen], 1e-9);
}

TEST(ExpressionCalibration, HeldExpressionStaysAndANewNeutralIsFollowedSlowly) {
  ExpressionCalibration c;
  for (int i = 0; i < 50; ++i) c.update(canonicalMeasures(), kFrame);
  ExpressionMeasures smile = canonicalMeasures();
  smile.value[kCornerUp] += 0.8 * c.rangeUp(kCornerUp);
  for (int i = 0; i < 300; ++i) c.update(smile, kFrame);  // ten seconds
  EXPECT_GT(c.up(smile, kCornerUp), 0.75) << "a held smile is no new neutral";

  // A small, lasting change (a head that settles differently) is taken over in about 30 s.
  ExpressionMeasures drifted = canonicalMeasures();
  const double step = 0.2 * c.rangeUp(kJawDrop);
  drifted.value[kJawDrop] += step;
  for (int i = 0; i < 30 * 30; ++i) c.update(drifted, kFrame);
  const double followed = c.neutral(kJawDrop) - canonicalMeasures().value[kJawDrop];
  EXPECT_GT(followed, 0.5 * step);
  EXPECT_LT(followed, 0.8 * step);
}

TEST(ExpressionCalibration, RangeGrowsForAUserWhoGoesBeyondItUpToItsCap) {
  ExpressionCalibration c;
  for (int i = 0; i < 50; ++i) c.update(canonicalMeasures(), kFrame);
  const double start = c.rangeUp(kJawDrop);
  ExpressionMeasures wide = canonicalMeasures();
  wide.value[kJawDrop] += 3.0 * start;
  for (int i = 0; i < 10; ++i) c.update(wide, kFrame);
  EXPECT_GT(c.rangeUp(kJawDrop), start);
  for (int i = 0; i < 600; ++i) c.update(wide, kFrame);
  EXPECT_NEAR(c.rangeUp(kJawDrop), ExpressionCalibration::kMaxRangeGrowth * start, 1e-9);
  // The eyeball radius behind the gaze angles never changes.
  ExpressionMeasures sideways = canonicalMeasures();
  sideways.value[kIrisX] += 0.3;
  const double radius = c.rangeUp(kIrisX);
  for (int i = 0; i < 100; ++i) c.update(sideways, kFrame);
  EXPECT_EQ(c.rangeUp(kIrisX), radius);
}

}  // namespace vistrel
