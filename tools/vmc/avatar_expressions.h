// The face state's expression coefficients as the blend shape clips of a VRM avatar.
//
// Presets: Blink_L and Blink_R from the eyelids; the five vowels from three mouth measures,
//   open   = jawOpen
//   round  = max(mouthFunnel, mouthPucker)
//   spread = max of the averages of mouthStretch and mouthSmile (left and right)
// split into shares that add up to 1: round r, spread s(1 - r), neutral (1 - r)(1 - s). The
// open part of the mouth takes A (neutral), E (spread) and O (round); the closed part takes
// I (spread) and U (round):
//   A = open (1-r)(1-s)   E = open s(1-r)   O = open r   I = (1-open) s(1-r)   U = (1-open) r
// so every vowel is within 0..1, their sum never exceeds 1, and a closed relaxed mouth gives
// no vowel at all.
// Perfect sync: every coefficient as the clip of the same ARKit name, capitalised as the clip
// names of perfect-sync avatars are (EyeBlinkLeft, JawOpen).
// Mirrored, the user's left side drives the avatar's right: Blink_L takes eyeBlinkRight and
// every Left/Right clip its partner's value.
#pragma once

#include <string>
#include <vector>

#include "vistrel/vistrel.h"

namespace vistrel {

struct BlendValue {
  const char* name;  // a constant of the program
  float value;       // 0 to 1
};

class AvatarExpressions {
 public:
  AvatarExpressions(bool mirror, bool perfectSync);

  // The presets, then (with perfect sync) every coefficient; non-finite values become 0.
  void map(const float (&blendshapes)[VISTREL_BLENDSHAPE_COUNT],
           std::vector<BlendValue>& out) const;

  struct Vowels {
    float a, i, u, e, o;
  };
  static Vowels vowels(const float (&blendshapes)[VISTREL_BLENDSHAPE_COUNT]);

  // The clip names, in the order map() sends them.
  std::vector<std::string> names() const;

 private:
  bool mirror_;
  bool perfectSync_;
  std::vector<int> source_;  // for each perfect-sync clip, the coefficient it takes
};

}  // namespace vistrel
