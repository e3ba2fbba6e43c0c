// One face state as what a VMC receiver needs for one frame: status, time, bones and clips.
#pragma once

#include <vector>

#include "vistrel/vistrel.h"
#include "vmc/avatar_expressions.h"
#include "vmc/unity_coordinates.h"

namespace vistrel {

struct BoneTransform {
  const char* name;  // a Unity HumanBodyBones name
  Vector3 position;  // metres, Unity axes
  Quaternion rotation;
};

struct AvatarFrame {
  bool tracking = false;  // a face in this result
  float time = 0;         // seconds since the session's first result
  std::vector<BoneTransform> bones;
  std::vector<BlendValue> blends;
};

struct AvatarOptions {
  bool mirror = true;
  bool neck = false;
  bool perfectSync = false;
};

class AvatarMapper {
 public:
  // The Neck's part of the head's turn when the Neck is sent: the two bones share it equally,
  // which keeps a turned head from pivoting at the skull alone.
  static constexpr float kNeckShare = 0.5f;

  explicit AvatarMapper(const AvatarOptions& options);

  // Fills `frame` from one face state. Without a face only the status and time are set: the
  // receiver keeps the last pose. Bone positions carry the head's movement from where it was at
  // the session's first face (VMC bone positions are offsets from the bone's rest place).
  void map(const VistrelFaceState& state, AvatarFrame& frame);

 private:
  AvatarOptions options_;
  UnityCoordinates coordinates_;
  AvatarExpressions expressions_;
  bool started_ = false;
  double firstTime_ = 0;
  bool haveRest_ = false;
  Vector3 rest_;
};

}  // namespace vistrel
