#include "track/face_state_output.h"

#include <cmath>
#include <cstdio>

namespace vistrel {

namespace {

void append(std::string& out, const char* format, double v) {
  char text[64];
  std::snprintf(text, sizeof text, format, std::isfinite(v) ? v : 0.0);
  out += text;
}

}  // namespace

FaceStateOptions cameraViewFaceState() {
  FaceStateOptions options;
  options.mirroredImage = false;
  return options;
}

SingleFaceState::SingleFaceState() {
  FaceStateOptions options = cameraViewFaceState();
  options.smoothing = false;
  estimator_ = FaceStateEstimator::create(options);
}

VistrelFaceState SingleFaceState::of(const cv::Point3f* mesh, int width, int height) {
  if (!estimator_) return VistrelFaceState{};
  estimator_->reset();
  return estimator_->estimate(mesh, width, height, 1, 0.0);
}

std::string faceStateJson(const VistrelFaceState& s) {
  static const char* const names[VISTREL_ARKIT_COUNT] = VISTREL_ARKIT_NAMES;
  std::string out;
  out.reserve(1024);
  append(out, ",\"pose\":{\"yaw\":%.3f", s.yaw);
  append(out, ",\"pitch\":%.3f", s.pitch);
  append(out, ",\"roll\":%.3f", s.roll);
  append(out, ",\"quaternion\":[%.6f", s.rotation[0]);
  for (int i = 1; i < 4; ++i) append(out, ",%.6f", s.rotation[i]);
  append(out, "],\"translation\":[%.3f", s.translation[0]);
  for (int i = 1; i < 3; ++i) append(out, ",%.3f", s.translation[i]);
  append(out, "],\"fit\":%.4f}", s.fitError);
  out += ",\"blendshapes\":{";
  for (int i = 0; i < VISTREL_ARKIT_COUNT; ++i) {
    out += i == 0 ? "\"" : ",\"";
    out += names[i];
    append(out, "\":%.4f", s.arkit[i]);
  }
  out += "}";
  return out;
}

}  // namespace vistrel
