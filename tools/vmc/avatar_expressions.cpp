#include "vmc/avatar_expressions.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace vistrel {

namespace {

float unit(float v) {
  return std::isfinite(v) ? std::min(1.0f, std::max(0.0f, v)) : 0.0f;
}

float mean(const FaceCoefficients& c, int a, int b) {
  return 0.5f * (c[a] + c[b]);
}

// The perfect-sync clip names, made once and kept for the life of the program, so that the
// names handed out stay valid whatever happens to the mapper.
const std::vector<std::string>& syncNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> made;
    for (int k = 0; k < kArkitCount; ++k) {
      std::string name = arkitName(k);
      name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
      made.push_back(name);
    }
    return made;
  }();
  return names;
}

FaceCoefficients avatarSide(const FaceCoefficients& c, bool mirror) {
  if (!mirror) return c;
  FaceCoefficients out;
  for (int k = 0; k < kArkitCount; ++k) {
    out.value[k] = c.value[arkitPartner(k)];
    out.read[k] = c.read[arkitPartner(k)];
  }
  return out;
}

}  // namespace

AvatarExpressions::AvatarExpressions(bool mirror, bool presets, bool perfectSync)
    : mirror_(mirror), presets_(presets), perfectSync_(perfectSync) {}

AvatarExpressions::Vowels AvatarExpressions::vowels(const FaceCoefficients& c) {
  const float open = c[kJawOpen];
  const float voiced = unit((open - kClosedOpen) / (kSpeakingOpen - kClosedOpen));
  const float round = std::max(c[kMouthFunnel], c[kMouthPucker]);
  const float spread = mean(c, kMouthStretchLeft, kMouthStretchRight);
  const float spreadShare = spread * (1 - round);
  const float neutralShare = (1 - round) * (1 - spread);
  const float narrow = voiced * (1 - open);
  return Vowels{open * neutralShare, narrow * spreadShare, narrow * round, open * spreadShare,
                open * round};
}

AvatarExpressions::Moods AvatarExpressions::moods(const FaceCoefficients& c) {
  const float smile = mean(c, kMouthSmileLeft, kMouthSmileRight);
  const float sadBrows = unit(c[kBrowInnerUp] - mean(c, kBrowOuterUpLeft, kBrowOuterUpRight));
  const float frown = mean(c, kMouthFrownLeft, kMouthFrownRight);
  return Moods{smile * smile, mean(c, kBrowDownLeft, kBrowDownRight) * (1 - smile),
               std::max(sadBrows, frown) * (1 - smile), smile * (1 - smile)};
}

void AvatarExpressions::map(const FaceCoefficients& user, std::vector<BlendValue>& out) const {
  out.clear();
  const FaceCoefficients c = avatarSide(user, mirror_);
  const Vowels v = vowels(c);
  out.insert(out.end(), {{"Blink_L", c[kEyeBlinkLeft]},
                         {"Blink_R", c[kEyeBlinkRight]},
                         {"A", v.a},
                         {"I", v.i},
                         {"U", v.u},
                         {"E", v.e},
                         {"O", v.o}});
  if (presets_) {
    const Moods m = moods(c);
    out.insert(out.end(), {{"Joy", m.joy},
                           {"Angry", m.angry},
                           {"Sorrow", m.sorrow},
                           {"Fun", m.fun},
                           {"LookUp", mean(c, kEyeLookUpLeft, kEyeLookUpRight)},
                           {"LookDown", mean(c, kEyeLookDownLeft, kEyeLookDownRight)},
                           {"LookLeft", mean(c, kEyeLookOutLeft, kEyeLookInRight)},
                           {"LookRight", mean(c, kEyeLookInLeft, kEyeLookOutRight)}});
  }
  if (!perfectSync_) return;
  for (int k = 0; k < kArkitCount; ++k) {
    if (c.read[k]) out.push_back(BlendValue{syncNames()[k].c_str(), c[k]});
  }
}

}  // namespace vistrel
