#include "tracking/tracking_options.h"

#include <cstdlib>
#include <sstream>

namespace vistrel {

namespace {

bool parseCount(const std::string& text, int low, int high, int& value) {
  if (text.empty() || text.size() > 4) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const int parsed = std::atoi(text.c_str());
  if (parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

// Degrees as plain digits with at most one point ("63", "70.5"), strictly inside (low, high):
// read here rather than by strtod, whose decimal point follows the host's locale.
bool parseDegrees(const std::string& text, double low, double high, double& value) {
  if (text.empty() || text.size() > 8) return false;
  double whole = 0.0, fraction = 0.0, unit = 1.0;
  bool point = false, digits = false;
  for (char c : text) {
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    digits = true;
    if (point) {
      unit *= 0.1;
      fraction += (c - '0') * unit;
    } else {
      whole = whole * 10.0 + (c - '0');
    }
  }
  const double parsed = whole + fraction;
  if (!digits || !(parsed > low && parsed < high)) return false;
  value = parsed;
  return true;
}

bool apply(const std::string& pair, TrackingOptions& options) {
  const size_t equals = pair.find('=');
  if (equals == std::string::npos) return false;
  const std::string key = pair.substr(0, equals);
  const std::string value = pair.substr(equals + 1);
  if (key == "detect") {
    if (value == "every") {
      options.detection = DetectionPolicy::everyFrame;
    } else if (value == "lost") {
      options.detection = DetectionPolicy::whenLost;
    } else {
      return false;
    }
    return true;
  }
  if (key == "redetect") return parseCount(value, 1, 1000, options.redetectEvery);
  if (key == "fps") return parseCount(value, 1, 240, options.trackedFps);
  if (key == "fov") return parseDegrees(value, 0.0, 180.0, options.verticalFovDegrees);
  if (key == "calibrate") {
    if (value == "auto") {
      options.calibration = CalibrationMode::automatic;
    } else if (value == "manual") {
      options.calibration = CalibrationMode::manual;
    } else {
      return false;
    }
    return true;
  }
  return false;
}

}  // namespace

TrackingOptions parseTrackingOptions(const char* text) {
  const TrackingOptions defaults;
  if (text == nullptr) return defaults;
  TrackingOptions options;
  std::string pair;
  bool any = false;
  for (const char* c = text;; ++c) {
    const bool separator = *c == '\0' || *c == ' ' || *c == ',' || *c == ';' || *c == '\t';
    if (!separator) {
      pair += *c;
      continue;
    }
    if (!pair.empty()) {
      if (!apply(pair, options)) return defaults;
      any = true;
      pair.clear();
    }
    if (*c == '\0') break;
  }
  return any ? options : defaults;
}

std::string describe(const TrackingOptions& options) {
  std::ostringstream text;
  text << "detect=" << (options.detection == DetectionPolicy::whenLost ? "lost" : "every");
  if (options.detection == DetectionPolicy::whenLost) text << " redetect=" << options.redetectEvery;
  if (options.trackedFps > 0) text << " fps=" << options.trackedFps;
  if (options.verticalFovDegrees != TrackingOptions().verticalFovDegrees)
    text << " fov=" << options.verticalFovDegrees;
  if (options.calibration == CalibrationMode::manual) text << " calibrate=manual";
  return text.str();
}

}  // namespace vistrel
