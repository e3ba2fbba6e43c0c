#include "camera/capture_framework.h"
#include "camera/v4l2/v4l2_framework.h"

namespace vtcamera {

std::shared_ptr<CaptureFramework> makePlatformFramework() {
  return std::make_shared<v4l2::V4l2Framework>();
}

}  // namespace vtcamera
