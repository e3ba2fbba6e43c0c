// The user's neutral: learnt only from frames inside the prior's neutral band, part by part,
// as a median, never from a held expression or a wink; taken whole by an explicit calibration.
#include <gtest/gtest.h>

#include "face_state/expression_calibration.h"
#include "face_state/expression_prior.h"
#include "vistrel/vistrel.h"

namespace vistrel {

namespace {

double priorBand(int k) {
  const MeasurePrior& p = measurePrior(k);
  return p.relative ? p.band * p.mean : p.band;
}

// A face `bands` of each measure's band away from the prior's mean.
ExpressionMeasures face(double bands) {
  ExpressionMeasures m;
  m.valid = true;
  for (int k = 0; k < kMeasureCount; ++k) m.value[k] = measurePrior(k).mean + bands * priorBand(k);
  return m;
}

void run(ExpressionCalibration& c, const ExpressionMeasures& m, double seconds) {
  for (double t = 0.0; t < seconds; t += 1.0 / 30) c.update(m, 1.0 / 30);
}

TEST(ExpressionCalibration, LearnsARelaxedFaceInsideTheBandGraduallyAndNarrowsTheBand) {
  ExpressionCalibration c;
  EXPECT_EQ(c.state(), static_cast<uint32_t>(VISTREL_CALIBRATION_CALIBRATING));
  const ExpressionMeasures user = face(0.6);
  c.update(user, 1.0 / 30);
  // The first frame moves the neutral only a little: values never jump.
  EXPECT_LT(c.neutral(kBrowMean) - measurePrior(kBrowMean).mean, 0.1 * priorBand(kBrowMean));
  run(c, user, 1.1);
  EXPECT_EQ(c.state(), static_cast<uint32_t>(VISTREL_CALIBRATION_CALIBRATED));
  EXPECT_TRUE(c.settled());
  for (int k : {int(kEyeOpen), int(kBrowMean), int(kCornerUp), int(kJawDrop)}) {
    EXPECT_NEAR(c.neutral(k), user.value[k], 1e-9) << k;
    EXPECT_LT(c.band(k), 0.6 * priorBand(k) * (measurePrior(k).relative ? 1.2 : 1.0)) << k;
  }
}

// A smile held from the first frame for three seconds, then a wink: neither becomes the
// neutral; the parts the user does relax (eyes and brows, then the mouth) are learnt.
TEST(ExpressionCalibration, HeldExpressionsAndWinksAreNeverLearnt) {
  ExpressionCalibration c;
  ExpressionMeasures smiling = face(0.0);
  for (int s = 0; s < kSideCount; ++s) smiling.value[kCornerUp + s] += 4.0 * priorBand(kCornerUp);
  run(c, smiling, 3.0);
  EXPECT_DOUBLE_EQ(c.neutral(kCornerUp), measurePrior(kCornerUp).mean);
  EXPECT_EQ(c.state(), static_cast<uint32_t>(VISTREL_CALIBRATION_CALIBRATING))
      << "the mouth is still to be learnt";
  EXPECT_TRUE(c.settled()) << "the eyes and brows are learnt";
  EXPECT_GT(c.up(smiling, kCornerUp), 0.9);

  ExpressionCalibration winking;
  ExpressionMeasures wink = face(0.0);
  wink.value[kEyeOpen] *= 0.3;
  run(winking, wink, 3.0);
  EXPECT_DOUBLE_EQ(winking.neutral(kEyeOpen), measurePrior(kEyeOpen).mean);
  EXPECT_DOUBLE_EQ(winking.neutral(kEyeOpen + 1), measurePrior(kEyeOpen).mean)
      << "the open eye is not learnt on its own either";
  EXPECT_GT(winking.down(wink, kEyeOpen), 0.5);
  // An eye a little narrower than the other, inside the band: both still learn alike.
  ExpressionMeasures uneven = face(0.0);
  uneven.value[kEyeOpen] -= 0.3 * priorBand(kEyeOpen);
  ExpressionCalibration unevenEyes;
  run(unevenEyes, uneven, 1.5);
  EXPECT_NEAR(unevenEyes.neutral(kEyeOpen), uneven.value[kEyeOpen], 1e-9);
}

// The neutral is the median of the frames that count: a few frames at the band's edge (a
// glance, a twitch) do not pull it.
TEST(ExpressionCalibration, TheNeutralIsAMedianNotAMean) {
  ExpressionCalibration c;
  const ExpressionMeasures relaxed = face(0.2);
  const ExpressionMeasures twitch = face(0.95);
  for (int frame = 0; frame < 60; ++frame) c.update(frame % 5 == 0 ? twitch : relaxed, 1.0 / 30);
  for (int k : {int(kBrowInner), int(kCornerOut), int(kLipGap)})
    EXPECT_NEAR(c.neutral(k), relaxed.value[k], 1e-9) << k;
}

// CalibrateFaceState: the next second becomes the neutral whatever it shows, unbounded; the
// values meanwhile come from the prior. Manual mode learns nothing else.
TEST(ExpressionCalibration, ExplicitCalibrationTakesTheNextSecondWholeAndManualWaitsForIt) {
  ExpressionCalibration c;
  c.setAutomatic(false);
  c.reset();
  ExpressionMeasures smiling = face(0.0);
  for (int s = 0; s < kSideCount; ++s) smiling.value[kCornerUp + s] += 4.0 * priorBand(kCornerUp);
  run(c, face(0.5), 2.0);
  EXPECT_EQ(c.state(), static_cast<uint32_t>(VISTREL_CALIBRATION_PRIOR));
  EXPECT_DOUBLE_EQ(c.neutral(kBrowMean), measurePrior(kBrowMean).mean);
  c.start();
  run(c, smiling, 0.5);
  EXPECT_EQ(c.state(), static_cast<uint32_t>(VISTREL_CALIBRATION_CALIBRATING));
  EXPECT_GT(c.up(smiling, kCornerUp), 0.9) << "read against the prior meanwhile";
  run(c, smiling, 0.6);
  EXPECT_EQ(c.state(), static_cast<uint32_t>(VISTREL_CALIBRATION_CALIBRATED));
  EXPECT_NEAR(c.neutral(kCornerUp), smiling.value[kCornerUp], 1e-9);
  EXPECT_EQ(c.up(smiling, kCornerUp), 0.0);
  c.reset();
  EXPECT_EQ(c.state(), static_cast<uint32_t>(VISTREL_CALIBRATION_PRIOR));
}

}  // namespace

}  // namespace vistrel
