#include "face_state/expression_calibration.h"

#include <algorithm>
#include <cmath>

#include "vistrel/vistrel.h"

namespace {

// Population ranges of each measure, in eye spans (outer eye corner to outer eye corner), for
// a full expression from a neutral face. The eye opening's ranges are fractions of its own
// neutral: closed at a fifth of the neutral lid gap, wide at 1.4 times it.
struct RangeSpec {
  double up;
  double down;
  bool relative = false;  // a fraction of the neutral value
  bool grows = true;      // widened by a user who goes beyond it
};

constexpr RangeSpec rangeSpec(int measure) {
  if (measure < kIrisX) return {0.4, 0.8, true};  // eye opening
  // The iris range is the eyeball's radius, which the gaze angle is computed with: fixed.
  if (measure < kBrowInner) return {0.15, 0.15, false, false};
  if (measure < kBrowOuter) return {0.07, 0.04, false};  // inner brow
  if (measure < kBrowMean) return {0.07, 0.04, false};   // outer brow
  if (measure < kCornerUp) return {0.06, 0.045, false};  // whole brow
  if (measure < kCornerOut) return {0.08, 0.05, false};  // mouth corner height
  if (measure < kLipGap) return {0.07, 0.05, false};     // mouth corner width
  switch (measure) {
    case kLipGap:
      return {0.2, 0.01, false};
    case kJawDrop:
      return {0.25, 0.05, false};
    case kMouthWidth:
      return {0.1, 0.2, false};
    default:
      return {0.05, 0.05, false};  // lips forward
  }
}

// A frame counts for the eye's neutral only while its lids are more than half open.
constexpr double kOpenEnough = 0.5;
// After settling, only frames this close to the neutral (in units of its range) move it.
constexpr double kNearNeutral = 0.3;
// Share of the excess by which a range grows per second beyond it.
constexpr double kRangeGrowthPerSecond = 0.6;

bool isEyeOpening(int measure) {
  return measure >= kEyeOpen && measure < kIrisX;
}

}  // namespace

ExpressionCalibration::ExpressionCalibration() {
  reset();
}

void ExpressionCalibration::reset() {
  const ExpressionMeasures& prior = canonicalMeasures();
  for (int k = 0; k < kMeasureCount; ++k) {
    neutral_[k] = prior.value[k];
    sum_[k] = 0.0;
    count_[k] = 0.0;
    rangeUp_[k] = rangeSpec(k).up;
    rangeDown_[k] = rangeSpec(k).down;
  }
  faceSeconds_ = 0.0;
  explicitSeconds_ = -1.0;
  explicitDone_ = false;
}

void ExpressionCalibration::start() {
  for (int k = 0; k < kMeasureCount; ++k) {
    sum_[k] = 0.0;
    count_[k] = 0.0;
  }
  explicitSeconds_ = 0.0;
}

uint32_t ExpressionCalibration::state() const {
  if (explicitSeconds_ >= 0.0) return VISTREL_CALIBRATION_CALIBRATING;
  if (explicitDone_) return VISTREL_CALIBRATION_CALIBRATED;
  if (!automatic_) return VISTREL_CALIBRATION_PRIOR;
  return settled() ? VISTREL_CALIBRATION_CALIBRATED : VISTREL_CALIBRATION_CALIBRATING;
}

double ExpressionCalibration::rangeUp(int measure) const {
  return rangeSpec(measure).relative ? rangeUp_[measure] * neutral_[measure] : rangeUp_[measure];
}

double ExpressionCalibration::rangeDown(int measure) const {
  return rangeSpec(measure).relative ? rangeDown_[measure] * neutral_[measure]
                                     : rangeDown_[measure];
}

double ExpressionCalibration::up(const ExpressionMeasures& measures, int measure) const {
  const double range = rangeUp(measure);
  if (!(range > 0.0)) return 0.0;
  return std::clamp((measures.value[measure] - neutral_[measure]) / range, 0.0, 1.0);
}

double ExpressionCalibration::down(const ExpressionMeasures& measures, int measure) const {
  const double range = rangeDown(measure);
  if (!(range > 0.0)) return 0.0;
  return std::clamp((neutral_[measure] - measures.value[measure]) / range, 0.0, 1.0);
}

void ExpressionCalibration::update(const ExpressionMeasures& measures, double seconds) {
  if (!measures.valid) return;
  seconds = std::clamp(seconds, 0.0, 1.0);
  if (explicitSeconds_ >= 0.0) {
    // An explicit calibration takes every frame as it comes: the user says this is neutral.
    for (int k = 0; k < kMeasureCount; ++k) {
      sum_[k] += measures.value[k];
      count_[k] += 1.0;
    }
    explicitSeconds_ += seconds;
    if (explicitSeconds_ >= kExplicitSeconds) {
      for (int k = 0; k < kMeasureCount; ++k) neutral_[k] = sum_[k] / count_[k];
      explicitSeconds_ = -1.0;
      explicitDone_ = true;
      faceSeconds_ = std::max(faceSeconds_, kSettleSeconds);
    }
    return;
  }
  if (!automatic_ && !explicitDone_) return;
  const bool settling = !settled();
  // The canonical face's pull fades over the settling time, so a settled neutral is the user's.
  const double priorWeight =
      kPriorFrames * std::max(0.0, 1.0 - (faceSeconds_ + seconds) / kSettleSeconds);
  const ExpressionMeasures& prior = canonicalMeasures();
  for (int k = 0; k < kMeasureCount; ++k) {
    const double value = measures.value[k];
    if (isEyeOpening(k) && value < kOpenEnough * neutral_[k]) continue;  // a blink
    if (settling) {
      sum_[k] += value;
      count_[k] += 1.0;
      neutral_[k] = (priorWeight * prior.value[k] + sum_[k]) / (priorWeight + count_[k]);
      continue;
    }
    const double deviation = value - neutral_[k];
    const double range = deviation > 0.0 ? rangeUp(k) : rangeDown(k);
    if (std::abs(deviation) < kNearNeutral * range) {
      neutral_[k] += deviation * (seconds / kDriftSeconds);
    } else if (std::abs(deviation) > range && rangeSpec(k).grows) {
      // Beyond the range: widen it toward what this user does, up to the cap.
      double& stored = deviation > 0.0 ? rangeUp_[k] : rangeDown_[k];
      const double start = deviation > 0.0 ? rangeSpec(k).up : rangeSpec(k).down;
      const double scale = rangeSpec(k).relative ? neutral_[k] : 1.0;
      const double wanted = std::abs(deviation) / (scale > 0.0 ? scale : 1.0);
      stored = std::min(stored + (wanted - stored) * kRangeGrowthPerSecond * seconds,
                        kMaxRangeGrowth * start);
    }
  }
  faceSeconds_ += seconds;
}
