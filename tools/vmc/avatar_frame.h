// One face state as what a VMC receiver needs for one frame: status, root, bones and clips.
#pragma once

#include <vector>

#include "vistrel/vistrel.h"
#include "vmc/avatar_expressions.h"
#include "vmc/unity_coordinates.h"

namespace vistrel {

struct BoneTransform {
  const char* name;  // a Unity HumanBodyBones name, or "root"
  Vector3 position;  // metres, Unity axes, in the parent bone's space
  Quaternion rotation;
};

// The calibration states of /VMC/Ext/OK.
enum VmcCalibration { kVmcUncalibrated = 0, kVmcCalibrating = 2, kVmcCalibrated = 3 };

struct AvatarFrame {
  bool tracking = false;  // a face in this result
  int calibration = kVmcUncalibrated;
  float time = 0;     // /VMC/Ext/T, set by the sender
  bool pose = false;  // root, bones and clips are sent; without, only the status
  BoneTransform root{"root", {}, {}};
  std::vector<BoneTransform> bones;
  std::vector<BlendValue> blends;
};

struct AvatarOptions {
  bool mirror = true;
  bool neck = false;
  bool perfectSync = false;
  bool presets = true;  // the moods and gaze presets besides the blinks and vowels
  bool move = false;    // the head's movement moves the avatar's root
};

class AvatarMapper {
 public:
  // The Neck's part of the head's turn when the Neck is sent: the two bones share it equally,
  // which keeps a turned head from pivoting at the skull alone.
  static constexpr float kNeckShare = 0.5f;
  // The bones' rest places in their parents (metres) of a humanoid about 1.6 m tall: a bone's
  // position is its local position, which the receivers that apply bone positions take as is.
  static constexpr Vector3 kNeckInChest{0, 0.10f, 0};
  static constexpr Vector3 kHeadInNeck{0, 0.08f, 0};

  explicit AvatarMapper(const AvatarOptions& options);

  // Fills `frame` from one face state. Without a face only the status is set: the receiver
  // keeps the last pose, and the calibration state stays the last face's. With `move`, the
  // root carries the head's movement from where it was at the first face (or at the start of
  // the latest calibration); otherwise it stays at the origin.
  void map(const VistrelFaceState& state, AvatarFrame& frame);

 private:
  AvatarOptions options_;
  UnityCoordinates coordinates_;
  AvatarExpressions expressions_;
  bool haveRest_ = false;
  Vector3 rest_;
  int calibration_ = kVmcUncalibrated;
};

// The /VMC/Ext/OK calibration state of a face state (a library without calibration states
// reads against its built-in neutral only: uncalibrated).
int vmcCalibration(const VistrelFaceState& state);

}  // namespace vistrel
