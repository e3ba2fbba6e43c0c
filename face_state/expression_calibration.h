// The user's neutral face, read against a built-in prior (expression_prior.h) until it is known.
#pragma once

#include <cstdint>
#include <vector>

#include "face_state/expression_measures.h"

namespace vistrel {

// Per measure: the neutral, the neutral band about it and the range of a full expression.
// Until the user's own neutral is known these are the prior's. Then:
// - automatic (the default): the neutral is learnt only from frames in the prior's neutral
//   band, part by part (eyes, brows, the mouth and jaw): a part's frame counts only when every
//   measure of that part lies in its band, and the eyes' only when both eyes do and open alike,
//   so a smile, a wink or a squint is never learnt as the neutral. The estimate is the median
//   of the part's latest kWindowFrames frames in band, and it moves the neutral at most
//   kMaxNeutralShiftBands bands from the prior's mean; it takes over gradually during the
//   first kLearnSeconds of such frames, so values never jump;
// - start() (explicit calibration): the next kExplicitSeconds of frames, whatever they show,
//   give the neutral (their median, unbounded).
// Once a part's neutral is known its band narrows to kCalibratedBandShare of the prior's.
// The state is CALIBRATED once every part has learnt its neutral, or once one has and
// kSettleSeconds of face frames have passed: a part the user never relaxes stays on the prior.
// reset() starts again from the prior, as every session does.
class ExpressionCalibration {
 public:
  static constexpr double kLearnSeconds = 1.0;
  static constexpr double kExplicitSeconds = 1.0;
  static constexpr int kWindowFrames = 48;
  static constexpr double kSettleSeconds = 4.0;

  ExpressionCalibration();
  void reset();
  // Automatic (the default) or manual (only start() learns a neutral); from the next reset().
  void setAutomatic(bool automatic) { automatic_ = automatic; }
  void start();
  // One of VISTREL_CALIBRATION_*.
  uint32_t state() const;
  // Some of this user's neutral is known (a part learnt, or an explicit calibration ended).
  bool settled() const;

  // Learns from one face frame `seconds` after the previous one.
  void update(const ExpressionMeasures& measures, double seconds);

  double neutral(int measure) const { return neutral_[measure]; }
  double band(int measure) const { return band_[measure]; }
  // How far beyond the band's edge a full expression lies, above or below the neutral.
  double rangeUp(int measure) const;
  double rangeDown(int measure) const;
  // The deflection beyond the band in units of the range: 0 inside the band, 1 at a full
  // expression. up()/down() are clamped to 0..1, rawUp()/rawDown() only at 0.
  double rawUp(const ExpressionMeasures& measures, int measure) const;
  double rawDown(const ExpressionMeasures& measures, int measure) const;
  double up(const ExpressionMeasures& measures, int measure) const;
  double down(const ExpressionMeasures& measures, int measure) const;

 private:
  enum Part { kEyes, kBrows, kMouth, kPartCount };
  static Part partOf(int measure);
  bool inBand(const ExpressionMeasures& measures, Part part) const;
  void learn(const ExpressionMeasures& measures, Part part, double seconds);
  void apply(Part part, double weight, bool bounded);
  void restoreThePrior();

  double neutral_[kMeasureCount];
  double band_[kMeasureCount];
  std::vector<double> samples_[kMeasureCount];  // ring of the latest frames that count
  int next_[kPartCount] = {};
  double partSeconds_[kPartCount] = {};
  int sinceEstimate_[kPartCount] = {};
  bool automatic_ = true;
  double explicitSeconds_ = -1.0;  // seconds an explicit calibration has watched; < 0 none
  bool explicitDone_ = false;
  double faceSeconds_ = 0.0;
};

}  // namespace vistrel
