// How the record's two coefficient arrays relate: version 1's 25 `blendshapes` are a subset of
// the 52 ARKit coefficients, in the same order.
#pragma once

#include "vistrel/vistrel.h"

namespace vistrel {

// The ARKit index of each VISTREL_BLENDSHAPE_* coefficient.
constexpr int kArkitOfBlendshape[VISTREL_BLENDSHAPE_COUNT] = {
    VISTREL_ARKIT_EYE_BLINK_LEFT,
    VISTREL_ARKIT_EYE_LOOK_DOWN_LEFT,
    VISTREL_ARKIT_EYE_LOOK_IN_LEFT,
    VISTREL_ARKIT_EYE_LOOK_OUT_LEFT,
    VISTREL_ARKIT_EYE_LOOK_UP_LEFT,
    VISTREL_ARKIT_EYE_WIDE_LEFT,
    VISTREL_ARKIT_EYE_BLINK_RIGHT,
    VISTREL_ARKIT_EYE_LOOK_DOWN_RIGHT,
    VISTREL_ARKIT_EYE_LOOK_IN_RIGHT,
    VISTREL_ARKIT_EYE_LOOK_OUT_RIGHT,
    VISTREL_ARKIT_EYE_LOOK_UP_RIGHT,
    VISTREL_ARKIT_EYE_WIDE_RIGHT,
    VISTREL_ARKIT_JAW_OPEN,
    VISTREL_ARKIT_MOUTH_CLOSE,
    VISTREL_ARKIT_MOUTH_FUNNEL,
    VISTREL_ARKIT_MOUTH_PUCKER,
    VISTREL_ARKIT_MOUTH_SMILE_LEFT,
    VISTREL_ARKIT_MOUTH_SMILE_RIGHT,
    VISTREL_ARKIT_MOUTH_STRETCH_LEFT,
    VISTREL_ARKIT_MOUTH_STRETCH_RIGHT,
    VISTREL_ARKIT_BROW_DOWN_LEFT,
    VISTREL_ARKIT_BROW_DOWN_RIGHT,
    VISTREL_ARKIT_BROW_INNER_UP,
    VISTREL_ARKIT_BROW_OUTER_UP_LEFT,
    VISTREL_ARKIT_BROW_OUTER_UP_RIGHT,
};

// Version 1's coefficients taken from the full set.
inline void blendshapesFromArkit(const float (&arkit)[VISTREL_ARKIT_COUNT],
                                 float (&blendshapes)[VISTREL_BLENDSHAPE_COUNT]) {
  for (int k = 0; k < VISTREL_BLENDSHAPE_COUNT; ++k) blendshapes[k] = arkit[kArkitOfBlendshape[k]];
}

}  // namespace vistrel
