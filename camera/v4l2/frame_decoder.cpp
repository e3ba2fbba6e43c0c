#include "camera/v4l2/frame_decoder.h"

#include <linux/videodev2.h>

#include <turbojpeg.h>

#include <limits>

#include <opencv2/imgproc.hpp>

namespace vistrel::camera::v4l2 {

namespace {

struct PackedFormat {
  std::uint32_t pixelFormat;
  int type;               // of the raw picture
  int code;               // cvtColor code to BGR, or -1 to copy
  int bytesPerTwoPixels;  // 4:2:2 YUV shares chroma between two pixels
};

const PackedFormat kPacked[] = {
    {V4L2_PIX_FMT_YUYV, CV_8UC2, cv::COLOR_YUV2BGR_YUYV, 4},
    {V4L2_PIX_FMT_UYVY, CV_8UC2, cv::COLOR_YUV2BGR_UYVY, 4},
    {V4L2_PIX_FMT_BGR24, CV_8UC3, -1, 6},
    {V4L2_PIX_FMT_RGB24, CV_8UC3, cv::COLOR_RGB2BGR, 6},
    {V4L2_PIX_FMT_XBGR32, CV_8UC4, cv::COLOR_BGRA2BGR, 8},
    {V4L2_PIX_FMT_BGR32, CV_8UC4, cv::COLOR_BGRA2BGR, 8},
    {V4L2_PIX_FMT_GREY, CV_8UC1, cv::COLOR_GRAY2BGR, 2},
};

const PackedFormat* packed(std::uint32_t pixelFormat) {
  for (const PackedFormat& format : kPacked) {
    if (format.pixelFormat == pixelFormat) return &format;
  }
  return nullptr;
}

bool isJpeg(std::uint32_t pixelFormat) {
  return pixelFormat == V4L2_PIX_FMT_MJPEG || pixelFormat == V4L2_PIX_FMT_JPEG;
}

}  // namespace

bool canDecode(std::uint32_t pixelFormat) {
  return isJpeg(pixelFormat) || packed(pixelFormat) != nullptr;
}

std::size_t minimumRowBytes(std::uint32_t pixelFormat, int width) {
  const PackedFormat* format = packed(pixelFormat);
  if (!format || width <= 0) return 0;
  return (static_cast<std::size_t>(width) * format->bytesPerTwoPixels + 1) / 2;
}

FrameDecoder::FrameDecoder() = default;

FrameDecoder::~FrameDecoder() {
  if (jpeg_) tjDestroy(static_cast<tjhandle>(jpeg_));
}

bool FrameDecoder::decode(std::uint32_t pixelFormat, const std::uint8_t* data, std::size_t bytes,
                          int width, int height, std::size_t bytesPerLine, cv::Mat& bgr) {
  if (!data || width <= 0 || height <= 0) return false;
  try {
    if (isJpeg(pixelFormat)) return decodeJpeg(data, bytes, width, height, bgr);
    const PackedFormat* format = packed(pixelFormat);
    if (!format) return false;
    const std::size_t row = minimumRowBytes(pixelFormat, width);
    const std::size_t stride = bytesPerLine >= row ? bytesPerLine : row;
    // The last row needs no padding after it.
    if (bytes < row || (bytes - row) / stride < static_cast<std::size_t>(height - 1)) return false;
    const cv::Mat raw(height, width, format->type, const_cast<std::uint8_t*>(data), stride);
    if (format->code < 0) {
      raw.copyTo(bgr);
    } else {
      cv::cvtColor(raw, bgr, format->code);
    }
    return true;
  } catch (const cv::Exception&) {
    return false;  // a corrupt frame is skipped, the stream goes on
  }
}

// MJPEG frames through TurboJPEG: a small library, where OpenCV's codecs would bring dozens of
// image-format libraries into every host that loads ours. The frame's header is outside input:
// a few hundred bytes may claim 65500 x 65500 pixels, so the size is checked before anything is
// allocated.
bool FrameDecoder::decodeJpeg(const std::uint8_t* data, std::size_t bytes, int width, int height,
                              cv::Mat& bgr) {
  if (bytes == 0 || bytes > std::numeric_limits<unsigned long>::max()) return false;
  if (!jpeg_) jpeg_ = tjInitDecompress();
  if (!jpeg_) return false;
  const auto decoder = static_cast<tjhandle>(jpeg_);
  int jpegWidth = 0, jpegHeight = 0, subsampling = 0, colourspace = 0;
  unsigned char* jpeg = const_cast<unsigned char*>(data);
  if (tjDecompressHeader3(decoder, jpeg, static_cast<unsigned long>(bytes), &jpegWidth, &jpegHeight,
                          &subsampling, &colourspace) != 0) {
    return false;
  }
  if (jpegWidth <= 0 || jpegHeight <= 0 || jpegWidth > width || jpegHeight > height) return false;
  bgr.create(jpegHeight, jpegWidth, CV_8UC3);
  if (tjDecompress2(decoder, jpeg, static_cast<unsigned long>(bytes), bgr.data, jpegWidth,
                    static_cast<int>(bgr.step), jpegHeight, TJPF_BGR, 0) != 0) {
    bgr.release();
    return false;
  }
  return true;
}

}  // namespace vistrel::camera::v4l2
