#include "vmc/avatar_frame.h"

#include <cmath>

namespace vistrel {

namespace {

bool finite(const Vector3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

AvatarMapper::AvatarMapper(const AvatarOptions& options)
    : options_(options),
      coordinates_(options.mirror),
      expressions_(options.mirror, options.perfectSync) {}

void AvatarMapper::map(const VistrelFaceState& state, AvatarFrame& frame) {
  if (!started_ && std::isfinite(state.captureTime)) {
    started_ = true;
    firstTime_ = state.captureTime;
  }
  frame.time =
      std::isfinite(state.captureTime) ? static_cast<float>(state.captureTime - firstTime_) : 0.0f;
  frame.tracking = state.hasFace != 0;
  frame.bones.clear();
  frame.blends.clear();
  if (!frame.tracking) return;

  Vector3 place = coordinates_.position(
      Vector3{state.translation[0], state.translation[1], state.translation[2]});
  if (!finite(place)) place = haveRest_ ? rest_ : Vector3{};
  if (!haveRest_) {
    rest_ = place;
    haveRest_ = true;
  }
  const Vector3 moved{place.x - rest_.x, place.y - rest_.y, place.z - rest_.z};
  const Quaternion head = coordinates_.rotation(
      Quaternion{state.rotation[0], state.rotation[1], state.rotation[2], state.rotation[3]});

  if (options_.neck) {
    // Both are powers of the same rotation, so Neck * Head is the whole turn.
    frame.bones.push_back(BoneTransform{"Neck", moved, fractionOf(head, kNeckShare)});
    frame.bones.push_back(BoneTransform{"Head", Vector3{}, fractionOf(head, 1 - kNeckShare)});
  } else {
    frame.bones.push_back(BoneTransform{"Head", moved, head});
  }
  expressions_.map(state.blendshapes, frame.blends);
}

}  // namespace vistrel
