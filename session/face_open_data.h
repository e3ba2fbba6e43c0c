// The record handed to the host, derived from a FaceResult.
#pragma once

#include "tracking/face_result.h"
#include "vistrel/vistrel.h"

namespace vistrel {

// Fills `data` from `result`: the points moved so that point 30 sits at the image centre,
// reserved bytes and padding zero.
void fillFaceOpenData(const FaceResult& result, FaceOpenData& data);

}  // namespace vistrel
