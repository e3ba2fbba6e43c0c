#include "vmc/avatar_expressions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace vistrel {

namespace {

const char* const kCoefficientNames[VISTREL_BLENDSHAPE_COUNT] = VISTREL_BLENDSHAPE_NAMES;
const char* const kPresetNames[] = {"Blink_L", "Blink_R", "A", "I", "U", "E", "O"};
constexpr int kPresets = 7;

float unit(float v) {
  if (!std::isfinite(v)) return 0;
  return std::min(1.0f, std::max(0.0f, v));
}

// The coefficient of the other side: eyeBlinkLeft <-> eyeBlinkRight; itself when unsided.
int partner(int index) {
  std::string name = kCoefficientNames[index];
  const size_t left = name.rfind("Left");
  const size_t right = name.rfind("Right");
  if (left != std::string::npos && left + 4 == name.size()) {
    name.replace(left, 4, "Right");
  } else if (right != std::string::npos && right + 5 == name.size()) {
    name.replace(right, 5, "Left");
  } else {
    return index;
  }
  for (int k = 0; k < VISTREL_BLENDSHAPE_COUNT; ++k) {
    if (name == kCoefficientNames[k]) return k;
  }
  return index;
}

// The perfect-sync clip names, made once and kept for the life of the program, so that the
// names handed out stay valid whatever happens to the mapper.
const std::vector<std::string>& syncNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> made;
    for (const char* coefficient : kCoefficientNames) {
      std::string name = coefficient;
      name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
      made.push_back(name);
    }
    return made;
  }();
  return names;
}

}  // namespace

AvatarExpressions::AvatarExpressions(bool mirror, bool perfectSync)
    : mirror_(mirror), perfectSync_(perfectSync) {
  for (int k = 0; k < VISTREL_BLENDSHAPE_COUNT; ++k) source_.push_back(mirror ? partner(k) : k);
}

AvatarExpressions::Vowels AvatarExpressions::vowels(const float (&b)[VISTREL_BLENDSHAPE_COUNT]) {
  const float open = unit(b[VISTREL_BLENDSHAPE_JAW_OPEN]);
  const float round =
      std::max(unit(b[VISTREL_BLENDSHAPE_MOUTH_FUNNEL]), unit(b[VISTREL_BLENDSHAPE_MOUTH_PUCKER]));
  const float stretch = 0.5f * (unit(b[VISTREL_BLENDSHAPE_MOUTH_STRETCH_LEFT]) +
                                unit(b[VISTREL_BLENDSHAPE_MOUTH_STRETCH_RIGHT]));
  const float smile = 0.5f * (unit(b[VISTREL_BLENDSHAPE_MOUTH_SMILE_LEFT]) +
                              unit(b[VISTREL_BLENDSHAPE_MOUTH_SMILE_RIGHT]));
  const float spread = std::max(stretch, smile);
  const float roundShare = round;
  const float spreadShare = spread * (1 - round);
  const float neutralShare = (1 - round) * (1 - spread);
  return Vowels{open * neutralShare, (1 - open) * spreadShare, (1 - open) * roundShare,
                open * spreadShare, open * roundShare};
}

void AvatarExpressions::map(const float (&b)[VISTREL_BLENDSHAPE_COUNT],
                            std::vector<BlendValue>& out) const {
  out.clear();
  const float blinkLeft = unit(b[VISTREL_BLENDSHAPE_EYE_BLINK_LEFT]);
  const float blinkRight = unit(b[VISTREL_BLENDSHAPE_EYE_BLINK_RIGHT]);
  const Vowels v = vowels(b);  // symmetric, so the same mirrored or not
  const float presets[kPresets] = {
      mirror_ ? blinkRight : blinkLeft, mirror_ ? blinkLeft : blinkRight, v.a, v.i, v.u, v.e, v.o};
  for (int k = 0; k < kPresets; ++k) out.push_back(BlendValue{kPresetNames[k], presets[k]});
  if (!perfectSync_) return;
  for (int k = 0; k < VISTREL_BLENDSHAPE_COUNT; ++k) {
    out.push_back(BlendValue{syncNames()[k].c_str(), unit(b[source_[k]])});
  }
}

std::vector<std::string> AvatarExpressions::names() const {
  std::vector<std::string> names(kPresetNames, kPresetNames + kPresets);
  if (perfectSync_) names.insert(names.end(), syncNames().begin(), syncNames().end());
  return names;
}

}  // namespace vistrel
