// The face state's expression coefficients as one table in ARKit's order, whatever the record's
// version: version 2 has all 52, version 1 the 25 it reads, each put at its ARKit place.
// `read` says which ones the library provides, so that perfect sync sends only those.
#pragma once

#include "vistrel/vistrel.h"

namespace vistrel {

constexpr int kArkitCount = VISTREL_ARKIT_COUNT;

// VISTREL_ARKIT_* as names of the program's own.

enum Arkit {
  kEyeBlinkLeft,
  kEyeLookDownLeft,
  kEyeLookInLeft,
  kEyeLookOutLeft,
  kEyeLookUpLeft,
  kEyeSquintLeft,
  kEyeWideLeft,
  kEyeBlinkRight,
  kEyeLookDownRight,
  kEyeLookInRight,
  kEyeLookOutRight,
  kEyeLookUpRight,
  kEyeSquintRight,
  kEyeWideRight,
  kJawForward,
  kJawLeft,
  kJawRight,
  kJawOpen,
  kMouthClose,
  kMouthFunnel,
  kMouthPucker,
  kMouthLeft,
  kMouthRight,
  kMouthSmileLeft,
  kMouthSmileRight,
  kMouthFrownLeft,
  kMouthFrownRight,
  kMouthDimpleLeft,
  kMouthDimpleRight,
  kMouthStretchLeft,
  kMouthStretchRight,
  kMouthRollLower,
  kMouthRollUpper,
  kMouthShrugLower,
  kMouthShrugUpper,
  kMouthPressLeft,
  kMouthPressRight,
  kMouthLowerDownLeft,
  kMouthLowerDownRight,
  kMouthUpperUpLeft,
  kMouthUpperUpRight,
  kBrowDownLeft,
  kBrowDownRight,
  kBrowInnerUp,
  kBrowOuterUpLeft,
  kBrowOuterUpRight,
  kCheekPuff,
  kCheekSquintLeft,
  kCheekSquintRight,
  kNoseSneerLeft,
  kNoseSneerRight,
  kTongueOut,
};

struct FaceCoefficients {
  float value[kArkitCount] = {};  // 0..1, non-finite values already 0
  bool read[kArkitCount] = {};

  float operator[](int k) const { return value[k]; }
  void set(int k, float v);  // clamps to 0..1 and marks it read
};

// ARKit's name of coefficient k ("eyeBlinkLeft").
const char* arkitName(int k);
// The coefficient of the other side (eyeBlinkLeft <-> eyeBlinkRight); itself when unsided.
int arkitPartner(int k);

FaceCoefficients faceCoefficients(const VistrelFaceState& state);
// The 25 coefficients of the first record version at their ARKit places.
FaceCoefficients faceCoefficients(const float (&blendshapes)[VISTREL_BLENDSHAPE_COUNT]);

}  // namespace vistrel
