// The face state's expression coefficients as the blend shape clips of a VRM avatar.
//
// Every measure below is read on the avatar's side: mirrored, the user's left side drives the
// avatar's right, so each Left/Right coefficient takes its partner's value first.
//
// Blinks: Blink_L and Blink_R from eyeBlinkLeft and eyeBlinkRight.
// Vowels, from three mouth measures,
//   open   = jawOpen
//   round  = max(mouthFunnel, mouthPucker)
//   spread = the mean mouthStretch (lips drawn wide; corners drawn up are a smile, see Joy)
// split into shares that add up to 1: round r, spread s(1 - r), neutral (1 - r)(1 - s). The
// open part of the mouth takes A (neutral), E (spread) and O (round); the narrow part takes
// I (spread) and U (round), but only while the mouth is parted: voiced rises from 0 at jawOpen
// kClosedOpen (a jaw at rest reads a little open) to 1 at kSpeakingOpen, so a closed mouth says
// no vowel. A smile spreads no vowel at all: a closed smile, teeth showing or not, is Joy, not I:
//   A = open (1-r)(1-s)   E = open s(1-r)   O = open r
//   I = voiced (1-open) s(1-r)              U = voiced (1-open) r
// Every vowel is within 0..1 and their sum never exceeds 1.
// Moods, with smile = the mean mouthSmile:
//   Joy = smile^2 and Fun = smile (1 - smile): a slight smile is relaxed (Fun), a broad one
//     happy (Joy), and the two never add up to more than the smile;
//   Angry = the mean browDown, Sorrow = the larger of the inner brow raised above the outer
//     ones (browInnerUp - mean browOuterUp) and the mean mouthFrown, both (1 - smile).
// Gaze: LookUp and LookDown the means of both eyes' eyeLookUp and eyeLookDown; LookLeft (the
//   avatar looks to its own left) the mean of the left eye looking out and the right eye
//   looking in, LookRight the other way round.
// Perfect sync: every coefficient the library reads as the clip of the same ARKit name,
// capitalised as the clip names of perfect-sync avatars are (EyeBlinkLeft, JawOpen).
#pragma once

#include <string>
#include <vector>

#include "vmc/face_coefficients.h"

namespace vistrel {

struct BlendValue {
  const char* name;  // a constant of the program
  float value;       // 0 to 1
};

class AvatarExpressions {
 public:
  // Between these jawOpen values the narrow vowels I and U fade in: below, the lips are closed.
  static constexpr float kClosedOpen = 0.05f;
  static constexpr float kSpeakingOpen = 0.2f;

  // `presets` false: only the blinks and the vowels of the VRM presets.
  AvatarExpressions(bool mirror, bool presets, bool perfectSync);

  // The blinks and vowels, the moods and gaze (with presets), then (with perfect sync) every
  // coefficient the library read.
  void map(const vistrel::FaceCoefficients& coefficients, std::vector<BlendValue>& out) const;

  struct Vowels {
    float a, i, u, e, o;
  };
  static Vowels vowels(const vistrel::FaceCoefficients& c);
  struct Moods {
    float joy, angry, sorrow, fun;
  };
  static Moods moods(const vistrel::FaceCoefficients& c);

 private:
  bool mirror_;
  bool presets_;
  bool perfectSync_;
};

}  // namespace vistrel
