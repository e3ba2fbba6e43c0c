// The detector's last step: a candidate made into a square face box.
#pragma once

#include "geometry/face_box.h"
#include "inference/face_detector.h"

namespace vistrel {

// A square centred on the candidate, side = scale x its longer side (inclusive pixels),
// moved down by verticalShift x side. Not clamped: it may reach past the frame.
FaceBox squareBox(const FaceCandidate& candidate, float scale, float verticalShift);

}  // namespace vistrel
