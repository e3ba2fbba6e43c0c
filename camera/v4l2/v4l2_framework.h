// The capture framework on Linux: V4L2 video capture nodes as devices, their formats as media
// types, mmap streaming on a thread of its own, frames decoded into the camera's frame contract.
#pragma once

#include <memory>

#include "camera/capture_framework.h"
#include "camera/v4l2/v4l2_io.h"

namespace vtcamera::v4l2 {

class V4l2Framework : public CaptureFramework {
 public:
  // screenBits picks the frame contract's channels: 24 gives BGR, 32 BGR plus a filler byte.
  explicit V4l2Framework(std::shared_ptr<V4l2Io> io = systemIo(), int screenBits = 24);

  HResult initializeThread() override { return kOk; }  // nothing to set up per thread
  void uninitializeThread() override {}
  HResult createDeviceEnumerator(std::unique_ptr<DeviceEnumerator>& enumerator) override;
  HResult createFilterGraph(std::unique_ptr<FilterGraph>& graph) override;
  HResult createCaptureGraphBuilder(std::unique_ptr<CaptureGraphBuilder>& builder) override;
  HResult createSampleGrabber(std::unique_ptr<Filter>& grabberFilter) override;
  HResult createNullRenderer(std::unique_ptr<Filter>& renderer) override;
  int screenBitsPerPixel() override { return screenBits_; }

 private:
  std::shared_ptr<V4l2Io> io_;
  int screenBits_;
};

}  // namespace vtcamera::v4l2
