#include "face_state/expression_calibration.h"

#include <algorithm>
#include <cmath>

#include "face_state/expression_prior.h"
#include "vistrel/vistrel.h"

namespace vistrel {

namespace {

// Both eyes' openings may differ by this share of the prior's for a frame to count.
constexpr double kSameOpening = 0.15;
// The medians are recomputed after this many new frames of a part.
constexpr int kEstimateEvery = 8;

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + middle, values.end());
  return values[middle];
}

}  // namespace

ExpressionCalibration::ExpressionCalibration() {
  for (std::vector<double>& s : samples_) s.reserve(kWindowFrames);
  reset();
}

void ExpressionCalibration::restoreThePrior() {
  for (int k = 0; k < kMeasureCount; ++k) {
    const MeasurePrior& p = measurePrior(k);
    neutral_[k] = p.mean;
    band_[k] = p.relative ? p.band * p.mean : p.band;
    samples_[k].clear();
  }
  for (int part = 0; part < kPartCount; ++part) {
    next_[part] = 0;
    partSeconds_[part] = 0.0;
    sinceEstimate_[part] = 0;
  }
}

void ExpressionCalibration::reset() {
  restoreThePrior();
  faceSeconds_ = 0.0;
  explicitSeconds_ = -1.0;
  explicitDone_ = false;
}

void ExpressionCalibration::start() {
  restoreThePrior();
  explicitSeconds_ = 0.0;
  explicitDone_ = false;
}

uint32_t ExpressionCalibration::state() const {
  if (explicitSeconds_ >= 0.0) return VISTREL_CALIBRATION_CALIBRATING;
  if (explicitDone_) return VISTREL_CALIBRATION_CALIBRATED;
  if (!automatic_) return VISTREL_CALIBRATION_PRIOR;
  int learnt = 0;
  for (double seconds : partSeconds_) learnt += seconds >= kLearnSeconds ? 1 : 0;
  if (learnt == kPartCount || (learnt > 0 && faceSeconds_ >= kSettleSeconds))
    return VISTREL_CALIBRATION_CALIBRATED;
  return VISTREL_CALIBRATION_CALIBRATING;
}

bool ExpressionCalibration::settled() const {
  if (explicitDone_) return true;
  for (double seconds : partSeconds_)
    if (seconds >= kLearnSeconds) return true;
  return false;
}

ExpressionCalibration::Part ExpressionCalibration::partOf(int k) {
  if (k < kBrowInner) return kEyes;
  if (k < kCheek) return kBrows;
  return kMouth;
}

double ExpressionCalibration::rangeUp(int k) const {
  const MeasurePrior& p = measurePrior(k);
  return p.relative ? p.up * neutral_[k] : p.up;
}

double ExpressionCalibration::rangeDown(int k) const {
  const MeasurePrior& p = measurePrior(k);
  return p.relative ? p.down * neutral_[k] : p.down;
}

double ExpressionCalibration::rawUp(const ExpressionMeasures& m, int k) const {
  const double range = rangeUp(k);
  if (!(range > 0.0)) return 0.0;
  return std::max(0.0, (m.value[k] - neutral_[k] - band_[k]) / range);
}

double ExpressionCalibration::rawDown(const ExpressionMeasures& m, int k) const {
  const double range = rangeDown(k);
  if (!(range > 0.0)) return 0.0;
  return std::max(0.0, (neutral_[k] - m.value[k] - band_[k]) / range);
}

double ExpressionCalibration::up(const ExpressionMeasures& m, int k) const {
  return std::min(1.0, rawUp(m, k));
}

double ExpressionCalibration::down(const ExpressionMeasures& m, int k) const {
  return std::min(1.0, rawDown(m, k));
}

bool ExpressionCalibration::inBand(const ExpressionMeasures& m, Part part) const {
  for (int k = 0; k < kMeasureCount; ++k) {
    if (partOf(k) != part) continue;
    const MeasurePrior& p = measurePrior(k);
    const double band = p.relative ? p.band * p.mean : p.band;
    if (std::abs(m.value[k] - p.mean) > band) return false;
  }
  if (part == kEyes) {
    const double difference = std::abs(m.value[kEyeOpen] - m.value[kEyeOpen + 1]);
    if (difference > kSameOpening * measurePrior(kEyeOpen).mean) return false;
  }
  return true;
}

// The part's neutral from its samples' medians, `weight` of the way from the prior.
void ExpressionCalibration::apply(Part part, double weight, bool bounded) {
  for (int k = 0; k < kMeasureCount; ++k) {
    if (partOf(k) != part || samples_[k].empty()) continue;
    const MeasurePrior& p = measurePrior(k);
    const double priorBand = p.relative ? p.band * p.mean : p.band;
    double shift = median(samples_[k]) - p.mean;
    if (bounded) {
      const double limit = kMaxNeutralShiftBands * priorBand;
      shift = std::clamp(shift, -limit, limit);
    }
    neutral_[k] = p.mean + weight * shift;
    const double band = p.relative ? p.band * neutral_[k] : p.band;
    band_[k] = band * (1.0 - weight * (1.0 - kCalibratedBandShare));
  }
}

void ExpressionCalibration::learn(const ExpressionMeasures& m, Part part, double seconds) {
  for (int k = 0; k < kMeasureCount; ++k) {
    if (partOf(k) != part) continue;
    std::vector<double>& ring = samples_[k];
    if (ring.size() < static_cast<size_t>(kWindowFrames))
      ring.push_back(m.value[k]);
    else
      ring[next_[part]] = m.value[k];
  }
  next_[part] = (next_[part] + 1) % kWindowFrames;
  partSeconds_[part] += seconds;
  // The medians are cheap but not free: while learning every frame, later every few frames.
  const bool learning = partSeconds_[part] <= kLearnSeconds + seconds;
  if (learning || ++sinceEstimate_[part] >= kEstimateEvery) {
    sinceEstimate_[part] = 0;
    apply(part, std::min(1.0, partSeconds_[part] / kLearnSeconds), /*bounded=*/true);
  }
}

void ExpressionCalibration::update(const ExpressionMeasures& m, double seconds) {
  if (!m.valid) return;
  seconds = std::clamp(seconds, 0.0, 1.0);
  if (explicitSeconds_ >= 0.0) {
    // The user says this is their neutral: every frame counts, whatever it shows.
    for (int part = 0; part < kPartCount; ++part) learn(m, static_cast<Part>(part), 0.0);
    explicitSeconds_ += seconds;
    if (explicitSeconds_ >= kExplicitSeconds) {
      for (int part = 0; part < kPartCount; ++part)
        apply(static_cast<Part>(part), 1.0, /*bounded=*/false);
      explicitSeconds_ = -1.0;
      explicitDone_ = true;
    }
    return;
  }
  if (!automatic_ || explicitDone_) return;
  faceSeconds_ += seconds;
  for (int part = 0; part < kPartCount; ++part)
    if (inBand(m, static_cast<Part>(part))) learn(m, static_cast<Part>(part), seconds);
}

}  // namespace vistrel
