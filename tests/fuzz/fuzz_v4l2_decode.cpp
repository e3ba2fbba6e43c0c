// Fuzz target: one V4L2 buffer through the frame decoder, as a stream decodes it.
//
// Input: a buffer that starts like a JPEG (FF D8) is an MJPEG frame of a 640 x 480 stream, so the
// fault inputs in tests/data/faults are seeds as they are. Anything else is a header, then the
// frame's bytes: pixel format (1 byte, index into the formats below), negotiated width and
// height (2 bytes each, 1 ... 4096), bytesperline (2 bytes).
#include <linux/videodev2.h>

#include <cstdint>

#include "camera/v4l2/frame_decoder.h"
#include "fuzz_input.h"

namespace vistrel {

namespace {

const std::uint32_t kFormats[] = {V4L2_PIX_FMT_MJPEG,  V4L2_PIX_FMT_JPEG,  V4L2_PIX_FMT_YUYV,
                                  V4L2_PIX_FMT_UYVY,   V4L2_PIX_FMT_BGR24, V4L2_PIX_FMT_RGB24,
                                  V4L2_PIX_FMT_XBGR32, V4L2_PIX_FMT_BGR32, V4L2_PIX_FMT_GREY,
                                  V4L2_PIX_FMT_NV12};
constexpr int kLargestSide = 4096;  // negotiated sizes above a webcam's cost time, not coverage

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static vistrel::camera::v4l2::FrameDecoder decoder;  // one per stream: kept from input to input
  cv::Mat bgr;
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
    decoder.decode(V4L2_PIX_FMT_MJPEG, data, size, 640, 480, 0, bgr);
    return 0;
  }
  FuzzInput input(data, size);
  const std::uint32_t format = kFormats[input.byte() % (sizeof kFormats / sizeof kFormats[0])];
  const int width = 1 + input.u16() % kLargestSide;
  const int height = 1 + input.u16() % kLargestSide;
  const std::size_t bytesPerLine = input.u16();
  if (decoder.decode(format, input.rest(), input.remaining(), width, height, bytesPerLine, bgr) &&
      (bgr.type() != CV_8UC3 || bgr.cols > width || bgr.rows > height)) {
    __builtin_trap();  // a decoded frame is BGR and never larger than the stream's size
  }
  return 0;
}

}  // namespace vistrel
