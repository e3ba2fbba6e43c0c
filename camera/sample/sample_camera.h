// The built-in sample camera: one device, "vistrel sample camera", that plays the sample clip in
// a loop through the simulated camera backend, so that it reaches the session through the same
// capture interface as a real camera's frames. For hosts developed and tested without a webcam.
#pragma once

#include <cstddef>
#include <memory>

#include "camera/capture_backend.h"
#include "camera/sample/clip_frame_cache.h"
#include "camera/simulated/simulated_camera.h"

namespace vistrel::camera::sample {

constexpr const char* kSampleCameraName = "vistrel sample camera";
// What the sample camera may keep of the clip: every packed moving frame (about 45 MB) with a
// little to spare. With the still picture and its noise (under 3 MB) and the picture being
// played, the camera stays well under 64 MB.
constexpr std::size_t kSampleFrameCacheBytes = std::size_t{48} << 20;

// The clip as the camera plays it: frame n is the clip's frame n modulo its length, rendered
// when first asked for and kept in `frames`. Each copy of the source is a player of its own: from
// its first frame until it is destroyed it holds the clip's frames kept (the last player to go
// frees them), and it makes every frame in one picture of its own, reused for the next frame
// once nobody else holds it. Empty pictures when the embedded portrait is unusable.
simulated::FrameSource clipPlayer(std::shared_ptr<ClipFrameCache> frames);
// A player of the embedded portrait's clip, with frames of its own.
simulated::FrameSource sampleClipFrames();

// A capture backend with just the sample camera. It offers the sizes of the six OpenFaceCap
// modes; the clip (640 x 480) is scaled to the size opened and paced at the rate opened. Null
// when the embedded portrait is unusable.
std::shared_ptr<CaptureBackend> makeSampleCamera();

}  // namespace vistrel::camera::sample
