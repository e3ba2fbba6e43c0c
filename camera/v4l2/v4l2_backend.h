// The camera on Linux: V4L2 video capture nodes as cameras, named by their card, their formats
// as the catalogue, and mmap streaming on a thread of its own into top-down BGR frames.
#pragma once

#include <memory>

#include "camera/capture_backend.h"
#include "camera/v4l2/v4l2_io.h"

namespace vistrel::camera::v4l2 {

class V4l2Backend final : public CaptureBackend {
 public:
  explicit V4l2Backend(std::shared_ptr<V4l2Io> io = systemIo());
  // False when the system has no capture node at all (as a platform without a device category).
  bool cameraNames(std::vector<std::string>& names) override;
  std::unique_ptr<CameraDevice> openCamera(int index) override;

 private:
  std::shared_ptr<V4l2Io> io_;
};

}  // namespace vistrel::camera::v4l2
