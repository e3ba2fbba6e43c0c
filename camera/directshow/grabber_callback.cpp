// The Sample Grabber's callback: each buffer to the sink as a frame, and the end of the stream
// when the device goes away.
#include <cstdlib>
#include <string>

#include <opencv2/imgproc.hpp>

#include "camera/directshow/directshow_backend.h"
#include "camera/directshow/directshow_formats.h"
#include "diagnostics/diagnostic.h"

namespace vistrel::camera {

HResult DirectShowBackend::SampleGrabberCallback::queryInterface(const Guid& iid, void** object) {
  if (!object) return kPointer;
  if (iid == guids::kIidUnknown || iid == guids::kIidSampleGrabberCB) {
    *object = static_cast<SampleGrabberCallbackInterface*>(this);
    return kOk;
  }
  *object = nullptr;
  return kNoInterface;
}

HResult DirectShowBackend::SampleGrabberCallback::sampleCB(double, void*) {
  return kNotImplemented;
}

HResult DirectShowBackend::SampleGrabberCallback::bufferCB(double sampleTime, std::uint8_t* buffer,
                                                           long bufferLength) {
  std::lock_guard<std::mutex> lock(deliveryMutex_);
  if (!sink || ended.load()) return kOk;
  // Bitmap rows are padded to 4 bytes; YUY2 rows are not. A device that kept another format
  // sends frames of another size; a short one would be read past its end, so it is dropped.
  const int columns = std::abs(width);
  const int rows = std::abs(height);
  const std::size_t stride =
      yuy2 ? static_cast<std::size_t>(columns) * 2 : bitmapStride(width, bytesPerPixel);
  const long long rowBytes = static_cast<long long>(columns) * bytesPerPixel;
  const long long needed = rows == 0 ? 0 : static_cast<long long>(stride) * (rows - 1) + rowBytes;
  if (!buffer || rows == 0 || static_cast<long long>(bufferLength) < needed) {
    if (!shortFrameReported.exchange(true)) {
      vistrel::diagnostic(vistrel::DiagnosticLevel::warning, "camera",
                          "frames of " + std::to_string(bufferLength) + " bytes are shorter than " +
                              std::to_string(width) + "x" + std::to_string(rows) + "x" +
                              std::to_string(bytesPerPixel) +
                              " and are dropped (the device kept another format)");
    }
    return kOk;
  }
  Frame frame;
  frame.width = columns;
  frame.height = rows;
  frame.timestamp = sampleTime;
  if (yuy2) {
    // YUY2 rows run top to bottom; BT.601 studio range, as cameras send it.
    converted_.resize(static_cast<std::size_t>(columns) * rows * 3);
    const cv::Mat packed(rows, columns, CV_8UC2, buffer, stride);
    cv::Mat bgr(rows, columns, CV_8UC3, converted_.data());
    cv::cvtColor(packed, bgr, cv::COLOR_YUV2BGR_YUY2);
    frame.data = converted_.data();
    frame.channels = 3;
    frame.stride = static_cast<std::size_t>(columns) * 3;
    frame.rows = RowOrder::topDown;
  } else {
    frame.data = buffer;
    frame.channels = bytesPerPixel;
    frame.stride = stride;
    frame.rows = RowOrder::bottomUp;
  }
  sink(frame);
  return kOk;
}

void DirectShowBackend::SampleGrabberCallback::endStream() {
  std::lock_guard<std::mutex> lock(deliveryMutex_);
  if (ended.exchange(true) || !sink) return;
  Frame end;
  end.endOfStream = true;
  sink(end);
}

}  // namespace vistrel::camera
