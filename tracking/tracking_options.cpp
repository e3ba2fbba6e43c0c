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
  if (options.calibration == CalibrationMode::manual) text << " calibrate=manual";
  return text.str();
}

}  // namespace vistrel
