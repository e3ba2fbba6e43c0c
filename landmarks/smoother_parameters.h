// The tuning of the scalar smoother, as one struct checked once.
//
// Each channel runs two steps per call: an adaptive low-pass whose cutoff opens with the
// channel's speed (as in a one-euro filter), and a one-state Kalman step that blends the
// prediction from that low-pass with the raw input. The filter never measures time: every call
// counts as 1 / frequency seconds.
#pragma once

#include <optional>
#include <string>

namespace vistrel {

struct SmootherParameters {
  // Calls per second the filter assumes (Hz). It is a fixed rate, not a measured one: the
  // tracking step calls the filter once per processed frame and keeps 30 whatever the camera
  // delivers, so at 60 processed frames a second every cutoff below acts at twice its value in
  // real time. Set it to the real call rate only together with retuning the cutoffs.
  float frequency = 30.0f;
  // Cutoff (Hz) of the low-pass at rest. Lower removes more jitter of a still face but lets
  // slow movement lag; raise it when slow movement trails, lower it when a still face shivers.
  float minCutoff = 0.1f;
  // How far speed opens the cutoff. Raise it when fast movement lags behind; lower it when
  // fast movement becomes jittery. 0 gives a fixed cutoff.
  float beta = 0.01f;
  // Cutoff (Hz) of the low-pass on the speed estimate itself. Rarely worth changing: lower
  // makes the speed (and so the opening of the cutoff) steadier but slower to react.
  float derivativeCutoff = 10.0f;
  // Weights of |speed| and speed squared in the cutoff: cutoff = minCutoff + beta * (linear *
  // |s| + quadratic * s^2). The squared term keeps small tremors damped while large motion
  // opens the filter fast; a linear term opens it earlier for slow motion.
  float linearSpeedWeight = 0.0f;
  float quadraticSpeedWeight = 1.0f;
  // Process noise of the Kalman step, in squared pixels per call. Larger trusts the raw input
  // more (less smoothing, less lag); 0 lets the estimate settle and follow the prediction.
  float processNoise = 0.01f;
};

// SmootherParameters that passed the checks, with what follows from them computed once. Only
// create() makes one, so a smoother handed one never checks again.
class SmootherSettings {
 public:
  // The settings, or nothing when a value is unusable, with `error` (when given) naming the
  // first bad parameter and its value: frequency, minCutoff and derivativeCutoff must be finite
  // and above 0; beta, the speed weights and processNoise finite and at least 0.
  static std::optional<SmootherSettings> create(const SmootherParameters& parameters,
                                                std::string* error = nullptr);
  // The tracking step's own settings (the defaults above).
  static const SmootherSettings& tracking();

  const SmootherParameters& parameters() const { return parameters_; }
  // The speed low-pass's smoothing factor at the fixed rate.
  float speedAlpha() const { return speedAlpha_; }

 private:
  explicit SmootherSettings(const SmootherParameters& parameters);

  SmootherParameters parameters_;
  float speedAlpha_;
};

// 1 / (1 + frequency / (2 pi cutoff)): the share of a new input in a low-pass at that rate.
// Inline: the smoother's per-channel loop calls it and must stay vectorizable.
inline float smoothingFactor(float frequency, float cutoff) {
  constexpr float kTwoPi = 6.2831855f;
  return 1.0f / (frequency / (cutoff * kTwoPi) + 1.0f);
}

}  // namespace vistrel
