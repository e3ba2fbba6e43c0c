#include "face_state/one_euro_filter.h"

#include <algorithm>
#include <cmath>

namespace vistrel {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// The weight of a new sample in an exponential smoother of the given cutoff.
double smoothing(double cutoff, double seconds) {
  const double tau = 1.0 / (kTwoPi * cutoff);
  return 1.0 / (1.0 + tau / seconds);
}

bool positive(double v) {
  return std::isfinite(v) && v > 0.0;
}

}  // namespace

std::optional<OneEuroFilter> OneEuroFilter::create(const OneEuroParams& params,
                                                   std::string* error) {
  auto fail = [&](const char* name, double value, const char* requirement) {
    if (error != nullptr) *error = std::string(name) + " is " + std::to_string(value) + requirement;
    return std::nullopt;
  };
  if (!positive(params.minCutoff))
    return fail("minCutoff", params.minCutoff, "; it must be finite and above 0 (Hz)");
  if (!std::isfinite(params.beta) || params.beta < 0.0)
    return fail("beta", params.beta, "; it must be finite and not negative");
  if (!positive(params.derivativeCutoff))
    return fail("derivativeCutoff", params.derivativeCutoff,
                "; it must be finite and above 0 (Hz)");
  if (!std::isfinite(params.speedFloor) || params.speedFloor < 0.0)
    return fail("speedFloor", params.speedFloor, "; it must be finite and not negative");
  return OneEuroFilter(params);
}

double OneEuroFilter::filter(double value, double seconds) {
  if (!std::isfinite(value) || !positive(seconds)) return started_ ? value_ : 0.0;
  if (!started_) {
    started_ = true;
    value_ = value;
    speed_ = 0.0;
    return value_;
  }
  double rawSpeed = (value - value_) / seconds;
  if (params_.followSpeedMagnitude) rawSpeed = std::abs(rawSpeed);
  speed_ += smoothing(params_.derivativeCutoff, seconds) * (rawSpeed - speed_);
  const double opening = std::max(0.0, std::abs(speed_) - params_.speedFloor);
  const double cutoff = params_.minCutoff + params_.beta * opening;
  value_ += smoothing(cutoff, seconds) * (value - value_);
  return value_;
}

}  // namespace vistrel
