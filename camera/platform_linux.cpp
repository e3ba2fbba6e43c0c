#include "camera/capture_backend.h"
#include "camera/v4l2/v4l2_backend.h"

namespace vistrel::camera {

std::shared_ptr<CaptureBackend> makePlatformBackend() {
  return std::make_shared<v4l2::V4l2Backend>();
}

}  // namespace vistrel::camera
