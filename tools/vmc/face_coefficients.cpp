#include "vmc/face_coefficients.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vistrel {

namespace {

const char* const kNames[kArkitCount] = VISTREL_ARKIT_NAMES;

static_assert(kArkitCount == VISTREL_ARKIT_COUNT, "the ARKit table");
static_assert(kJawOpen == VISTREL_ARKIT_JAW_OPEN &&
                  kMouthSmileLeft == VISTREL_ARKIT_MOUTH_SMILE_LEFT &&
                  kBrowDownLeft == VISTREL_ARKIT_BROW_DOWN_LEFT &&
                  kTongueOut == VISTREL_ARKIT_TONGUE_OUT,
              "the ARKit order");

// The first byte past version 2's fields.
constexpr uint32_t kVersion2End =
    offsetof(VistrelFaceState, arkit) + sizeof(float) * VISTREL_ARKIT_COUNT;

int indexOf(const std::string& name) {
  for (int k = 0; k < kArkitCount; ++k) {
    if (name == kNames[k]) return k;
  }
  return -1;
}

}  // namespace

void FaceCoefficients::set(int k, float v) {
  value[k] = std::isfinite(v) ? std::min(1.0f, std::max(0.0f, v)) : 0.0f;
  read[k] = true;
}

const char* arkitName(int k) {
  return k >= 0 && k < kArkitCount ? kNames[k] : "";
}

int arkitPartner(int k) {
  static const auto partners = [] {
    std::array<int, kArkitCount> made{};
    for (int i = 0; i < kArkitCount; ++i) {
      std::string name = kNames[i];
      const size_t left = name.rfind("Left");
      const size_t right = name.rfind("Right");
      if (left != std::string::npos && left + 4 == name.size()) {
        name.replace(left, 4, "Right");
      } else if (right != std::string::npos && right + 5 == name.size()) {
        name.replace(right, 5, "Left");
      }
      const int found = indexOf(name);
      made[i] = found >= 0 ? found : i;
    }
    return made;
  }();
  return k >= 0 && k < kArkitCount ? partners[k] : k;
}

FaceCoefficients faceCoefficients(const float (&blendshapes)[VISTREL_BLENDSHAPE_COUNT]) {
  static const auto places = [] {
    const char* const names[VISTREL_BLENDSHAPE_COUNT] = VISTREL_BLENDSHAPE_NAMES;
    std::array<int, VISTREL_BLENDSHAPE_COUNT> made{};
    for (int k = 0; k < VISTREL_BLENDSHAPE_COUNT; ++k) made[k] = indexOf(names[k]);
    return made;
  }();
  FaceCoefficients c;
  for (int k = 0; k < VISTREL_BLENDSHAPE_COUNT; ++k) {
    if (places[k] >= 0) c.set(places[k], blendshapes[k]);
  }
  return c;
}

FaceCoefficients faceCoefficients(const VistrelFaceState& state) {
  if (state.version < 2 || state.size < kVersion2End) return faceCoefficients(state.blendshapes);
  FaceCoefficients c;
  for (int k = 0; k < kArkitCount; ++k) c.set(k, state.arkit[k]);
  return c;
}

}  // namespace vistrel
