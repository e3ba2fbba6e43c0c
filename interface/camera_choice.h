// Which capture framework the library's camera starts on: the platform's, or the built-in
// sample camera when the environment says VISTREL_CAMERA=sample as the library loads.
#pragma once

#include "session/face_cap_manager.h"

namespace vistrel {

// Decided once, while the library loads; later changes of the environment change nothing.
void chooseCameraFromEnvironment(FaceCapManager& session);

}  // namespace vistrel
