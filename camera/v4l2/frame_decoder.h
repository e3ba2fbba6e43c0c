// Turns one V4L2 buffer into an 8-bit BGR top-down picture of the negotiated size.
#pragma once

#include <cstddef>
#include <cstdint>

#include <opencv2/core/mat.hpp>

namespace vistrel::camera::v4l2 {

// True for the pixel formats FrameDecoder understands.
bool canDecode(std::uint32_t pixelFormat);

// Bytes one row of `width` pixels takes at least (0 for a compressed or unknown format).
std::size_t minimumRowBytes(std::uint32_t pixelFormat, int width);

// One decoder per stream: it keeps its JPEG decompressor from frame to frame.
class FrameDecoder {
 public:
  FrameDecoder();
  ~FrameDecoder();
  FrameDecoder(const FrameDecoder&) = delete;
  FrameDecoder& operator=(const FrameDecoder&) = delete;

  // `bytesPerLine` is the driver's row stride of a packed format (0 or less than a row: rows are
  // taken to be unpadded). False for an unknown format, a buffer too short for the rows, a JPEG
  // whose own header is larger than width x height, or undecodable data; nothing is allocated for
  // a frame that is refused. A smaller JPEG decodes to its own size.
  bool decode(std::uint32_t pixelFormat, const std::uint8_t* data, std::size_t bytes, int width,
              int height, std::size_t bytesPerLine, cv::Mat& bgr);

 private:
  bool decodeJpeg(const std::uint8_t* data, std::size_t bytes, int width, int height, cv::Mat& bgr);

  void* jpeg_ = nullptr;  // tjhandle, made on the first JPEG frame
};

}  // namespace vistrel::camera::v4l2
