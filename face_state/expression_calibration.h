// The user's neutral face and range of motion, learnt while a session runs.
#pragma once

#include <cstdint>

#include "face_state/expression_measures.h"

// Per measure: the value of the user's neutral face and how far it moves each way for a full
// expression. Both start from the canonical face and population ranges:
// - settling (the first kSettleSeconds of face frames): the neutral is the mean of the frames
//   seen so far, pulled toward the canonical value as by kPriorFrames frames of it at first
//   and by none at the end, so the first frame already gives sensible coefficients and the
//   settled neutral is the user's own; frames whose eyes are closed do not count for the eyes;
// - afterwards the neutral drifts slowly (time constant kDriftSeconds) and only with frames
//   near it, so that held expressions do not become the neutral, and a range grows when the
//   user goes beyond it (up to kMaxRangeGrowth times its start).
// reset() starts again, as every session does.
class ExpressionCalibration {
 public:
  static constexpr double kSettleSeconds = 1.5;
  static constexpr double kPriorFrames = 8.0;
  static constexpr double kDriftSeconds = 30.0;
  static constexpr double kMaxRangeGrowth = 1.5;

  // How long an explicit calibration watches the face.
  static constexpr double kExplicitSeconds = 1.0;

  ExpressionCalibration();
  // Back to the prior, as every session starts.
  void reset();
  // Automatic (the default): the neutral is learnt from the session's frames by itself. Manual:
  // only start() learns one. Takes effect from the next reset().
  void setAutomatic(bool automatic) { automatic_ = automatic; }
  // The next kExplicitSeconds of face frames become the neutral, whatever they show.
  void start();
  // One of VISTREL_CALIBRATION_*.
  uint32_t state() const;

  // Learns from one face frame `seconds` after the previous one.
  void update(const ExpressionMeasures& measures, double seconds);

  double neutral(int measure) const { return neutral_[measure]; }
  // How far above (up) or below the neutral a measure goes for a full expression.
  double rangeUp(int measure) const;
  double rangeDown(int measure) const;
  // The deflection from the neutral in units of the range: 0 at neutral, 1 at full, clamped.
  double up(const ExpressionMeasures& measures, int measure) const;
  double down(const ExpressionMeasures& measures, int measure) const;

  bool settled() const { return faceSeconds_ >= kSettleSeconds; }

 private:
  double neutral_[kMeasureCount];
  double sum_[kMeasureCount];
  double count_[kMeasureCount];
  double rangeUp_[kMeasureCount];
  double rangeDown_[kMeasureCount];
  double faceSeconds_ = 0.0;
  bool automatic_ = true;
  double explicitSeconds_ = -1.0;  // seconds an explicit calibration has watched; < 0 none
  bool explicitDone_ = false;
};
