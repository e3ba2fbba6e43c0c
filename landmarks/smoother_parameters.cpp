#include "landmarks/smoother_parameters.h"

#include <cmath>
#include <cstdio>

namespace vistrel {

namespace {

bool check(const char* name, float value, bool positive, std::string* error) {
  const bool ok = std::isfinite(value) && (positive ? value > 0.0f : value >= 0.0f);
  if (!ok && error != nullptr) {
    char text[128];
    std::snprintf(text, sizeof text, "smoother parameter %s is %g; it must be finite and %s", name,
                  static_cast<double>(value), positive ? "above 0" : "at least 0");
    *error = text;
  }
  return ok;
}

}  // namespace

SmootherSettings::SmootherSettings(const SmootherParameters& parameters)
    : parameters_(parameters),
      speedAlpha_(smoothingFactor(parameters.frequency, parameters.derivativeCutoff)) {}

std::optional<SmootherSettings> SmootherSettings::create(const SmootherParameters& p,
                                                         std::string* error) {
  const bool ok = check("frequency", p.frequency, true, error) &&
                  check("minCutoff", p.minCutoff, true, error) &&
                  check("beta", p.beta, false, error) &&
                  check("derivativeCutoff", p.derivativeCutoff, true, error) &&
                  check("linearSpeedWeight", p.linearSpeedWeight, false, error) &&
                  check("quadraticSpeedWeight", p.quadraticSpeedWeight, false, error) &&
                  check("processNoise", p.processNoise, false, error);
  if (!ok) return std::nullopt;
  return SmootherSettings(p);
}

const SmootherSettings& SmootherSettings::tracking() {
  static const SmootherSettings settings{SmootherParameters{}};
  return settings;
}

}  // namespace vistrel
