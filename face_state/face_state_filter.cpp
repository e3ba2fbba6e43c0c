#include "face_state/face_state_filter.h"

#include <algorithm>

#include "face_state/arkit_coefficients.h"
#include "face_state/head_rotation.h"

namespace vistrel {

namespace {

bool makeBank(const OneEuroParams& params, int count, const char* what,
              std::vector<OneEuroFilter>& bank, std::string* error) {
  std::string reason;
  const std::optional<OneEuroFilter> filter = OneEuroFilter::create(params, &reason);
  if (!filter) {
    if (error != nullptr) *error = std::string(what) + ": " + reason;
    return false;
  }
  bank.assign(count, *filter);
  return true;
}

float smooth(OneEuroFilter& filter, float value, double seconds) {
  return static_cast<float>(filter.filter(value, seconds));
}

}  // namespace

std::optional<FaceStateFilter> FaceStateFilter::create(const FaceStateFilterParams& params,
                                                       std::string* error) {
  FaceStateFilter f;
  if (!makeBank(params.angles, 3, "angles", f.angles_, error) ||
      !makeBank(params.translation, 3, "translation", f.translation_, error) ||
      !makeBank(params.coefficients, VISTREL_ARKIT_COUNT, "coefficients", f.coefficients_, error) ||
      !makeBank(params.gaze, 4, "gaze", f.gaze_, error)) {
    return std::nullopt;
  }
  return f;
}

void FaceStateFilter::reset() {
  for (auto* bank : {&angles_, &translation_, &coefficients_, &gaze_})
    for (OneEuroFilter& filter : *bank) filter.reset();
}

void FaceStateFilter::apply(VistrelFaceState& state, double seconds) {
  if (!state.hasFace) {
    reset();
    return;
  }
  state.yaw = smooth(angles_[0], state.yaw, seconds);
  state.pitch = smooth(angles_[1], state.pitch, seconds);
  state.roll = smooth(angles_[2], state.roll, seconds);
  const cv::Vec4d q =
      quaternionFromRotation(rotationFromAngles({state.yaw, state.pitch, state.roll}));
  for (int i = 0; i < 4; ++i) state.rotation[i] = static_cast<float>(q[i]);
  for (int i = 0; i < 3; ++i)
    state.translation[i] = smooth(translation_[i], state.translation[i], seconds);
  for (int i = 0; i < VISTREL_ARKIT_COUNT; ++i)
    state.arkit[i] = std::clamp(smooth(coefficients_[i], state.arkit[i], seconds), 0.0f, 1.0f);
  vistrel::blendshapesFromArkit(state.arkit, state.blendshapes);
  state.leftEyeYaw = smooth(gaze_[0], state.leftEyeYaw, seconds);
  state.leftEyePitch = smooth(gaze_[1], state.leftEyePitch, seconds);
  state.rightEyeYaw = smooth(gaze_[2], state.rightEyeYaw, seconds);
  state.rightEyePitch = smooth(gaze_[3], state.rightEyePitch, seconds);
}

}  // namespace vistrel
