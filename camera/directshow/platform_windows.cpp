#include "camera/capture_backend.h"
#include "camera/directshow/directshow_backend.h"
#include "camera/directshow/directshow_objects.h"

namespace vistrel::camera {

std::shared_ptr<CaptureBackend> makePlatformBackend() {
  return std::make_shared<DirectShowBackend>(std::make_shared<DirectShowFramework>());
}

}  // namespace vistrel::camera
