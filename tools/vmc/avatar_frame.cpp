#include "vmc/avatar_frame.h"

#include <cmath>
#include <cstddef>

namespace vistrel {

namespace {

bool finite(const Vector3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

constexpr Vector3 AvatarMapper::kNeckInChest;
constexpr Vector3 AvatarMapper::kHeadInNeck;

int vmcCalibration(const VistrelFaceState& state) {
  if (state.version < 2 || state.size < offsetof(VistrelFaceState, calibration) + 4) {
    return kVmcUncalibrated;
  }
  switch (state.calibration) {
    case VISTREL_CALIBRATION_CALIBRATING:
      return kVmcCalibrating;
    case VISTREL_CALIBRATION_CALIBRATED:
      return kVmcCalibrated;
    default:
      return kVmcUncalibrated;
  }
}

AvatarMapper::AvatarMapper(const AvatarOptions& options)
    : options_(options),
      coordinates_(options.mirror),
      expressions_(options.mirror, options.presets, options.perfectSync) {}

void AvatarMapper::map(const VistrelFaceState& state, AvatarFrame& frame) {
  frame.tracking = state.hasFace != 0;
  // A record without a face says nothing of the calibration: the last face's state stands.
  // A calibration that begins also takes the head's place anew: the user sits as they mean to.
  if (frame.tracking) {
    const int now = vmcCalibration(state);
    if (now == kVmcCalibrating && calibration_ != kVmcCalibrating) haveRest_ = false;
    calibration_ = now;
  }
  frame.calibration = calibration_;
  frame.pose = frame.tracking;
  frame.root = BoneTransform{"root", Vector3{}, Quaternion{}};
  frame.bones.clear();
  frame.blends.clear();
  if (!frame.tracking) return;

  if (options_.move) {
    Vector3 place = coordinates_.position(
        Vector3{state.translation[0], state.translation[1], state.translation[2]});
    if (!finite(place)) place = haveRest_ ? rest_ : Vector3{};
    if (!haveRest_) {
      rest_ = place;
      haveRest_ = true;
    }
    frame.root.position = Vector3{place.x - rest_.x, place.y - rest_.y, place.z - rest_.z};
  }
  const Quaternion head = coordinates_.rotation(
      Quaternion{state.rotation[0], state.rotation[1], state.rotation[2], state.rotation[3]});
  if (options_.neck) {
    // Both are powers of the same rotation, so Neck * Head is the whole turn.
    frame.bones.push_back(BoneTransform{"Neck", kNeckInChest, fractionOf(head, kNeckShare)});
    frame.bones.push_back(BoneTransform{"Head", kHeadInNeck, fractionOf(head, 1 - kNeckShare)});
  } else {
    frame.bones.push_back(BoneTransform{"Head", kHeadInNeck, head});
  }
  expressions_.map(vistrel::faceCoefficients(state), frame.blends);
}

}  // namespace vistrel
