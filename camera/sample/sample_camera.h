// The built-in sample camera: one device, "vistrel sample camera", that plays the sample clip in
// a loop through the simulated camera backend, so that it reaches the session through the same
// capture interface as a real camera's frames. For hosts developed and tested without a webcam.
#pragma once

#include <memory>

#include "camera/capture_backend.h"
#include "camera/simulated/simulated_camera.h"

namespace vistrel::camera::sample {

constexpr const char* kSampleCameraName = "vistrel sample camera";

// The clip as the camera plays it: frame n is the clip's frame n modulo its length, rendered
// when asked for. Empty pictures when the embedded portrait is unusable.
simulated::FrameSource sampleClipFrames();

// A capture backend with just the sample camera. It offers the sizes of the six OpenFaceCap
// modes; the clip (640 x 480) is scaled to the size opened and paced at the rate opened. Null
// when the embedded portrait is unusable.
std::shared_ptr<CaptureBackend> makeSampleCamera();

}  // namespace vistrel::camera::sample
