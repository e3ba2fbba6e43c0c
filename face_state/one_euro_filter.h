// The one-euro filter: a low-pass filter whose cutoff rises with the signal's speed, so a still
// value is smoothed hard and a moving one follows with little lag.
#pragma once

#include <optional>
#include <string>

namespace vistrel {

struct OneEuroParams {
  // Cutoff in Hz while the value stands still. Lower it when a still face jitters; raise it
  // when slow movements lag behind.
  double minCutoff = 1.0;
  // Cutoff gained per unit of speed (Hz per value unit per second). Raise it when fast
  // movements lag; lower it when fast movements overshoot or jitter. 0 gives a fixed low-pass.
  double beta = 0.0;
  // Cutoff in Hz of the speed estimate itself. 1 Hz rarely needs changing; raising it makes
  // the filter react to speed changes sooner but lets noise into the speed.
  double derivativeCutoff = 1.0;
  // Speeds up to this (value units per second) open the cutoff no further: set it just above
  // the speed a still value's noise shows from frame to frame, so that noise does not open the
  // filter and beta can be high. 0: every speed counts, as in the filter's first description.
  double speedFloor = 0.0;
  // Whether the cutoff follows the smoothed magnitude of the speed (true) or the magnitude of
  // the smoothed speed (false, the filter's first description). The smoothed speed passes
  // through zero when a movement turns back, closing the filter just when the value moves
  // fastest away from it; its magnitude stays up through the turn.
  bool followSpeedMagnitude = false;
};

class OneEuroFilter {
 public:
  // The filter, or nothing with `error` naming the bad value: both cutoffs must be finite and
  // positive, beta and the speed floor finite and not negative.
  static std::optional<OneEuroFilter> create(const OneEuroParams& params,
                                             std::string* error = nullptr);

  // Filters one sample taken `seconds` after the previous one (positive; the first sample
  // passes unchanged). A non-finite value or interval leaves the state alone and returns the
  // last output.
  double filter(double value, double seconds);
  // Forgets the past: the next sample passes unchanged.
  void reset() { started_ = false; }

  const OneEuroParams& params() const { return params_; }

 private:
  explicit OneEuroFilter(const OneEuroParams& params) : params_(params) {}

  OneEuroParams params_;
  bool started_ = false;
  double value_ = 0.0;
  double speed_ = 0.0;
};

}  // namespace vistrel
