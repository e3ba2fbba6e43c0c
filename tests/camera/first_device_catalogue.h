// The format catalogue of a backend's first camera, read as vtCap reads it.
#pragma once

#include <memory>
#include <vector>

#include "camera/capture_backend.h"
#include "camera/video_format.h"

namespace vistrel::camera {

// False when the backend has no camera or cannot open the first one; the camera is closed again
// on return.
inline bool firstDeviceCatalogue(CaptureBackend& backend, std::vector<VideoFormat>& catalogue) {
  std::unique_ptr<CameraDevice> device = backend.openCamera(0);
  if (!device) return false;
  catalogue = distinctFormats(device->formats());
  return true;
}

}  // namespace vistrel::camera
