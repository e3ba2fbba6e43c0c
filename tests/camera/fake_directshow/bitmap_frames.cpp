#include "fake_directshow/bitmap_frames.h"

#include "camera/directshow/directshow_formats.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace vistrel::camera::fake {

namespace {

void packRgb555(const cv::Mat& bgr, cv::Mat& words) {
  words.create(bgr.rows, bgr.cols, CV_16UC1);
  for (int y = 0; y < bgr.rows; ++y) {
    const cv::Vec3b* in = bgr.ptr<cv::Vec3b>(y);
    std::uint16_t* out = words.ptr<std::uint16_t>(y);
    for (int x = 0; x < bgr.cols; ++x) {
      out[x] = static_cast<std::uint16_t>(((in[x][2] >> 3) << 10) | ((in[x][1] >> 3) << 5) |
                                          (in[x][0] >> 3));
    }
  }
}

}  // namespace

bool packFrame(const cv::Mat& bgr, int channels, std::vector<std::uint8_t>& frame) {
  if (bgr.empty() || bgr.type() != CV_8UC3) return false;
  cv::Mat packed;
  switch (channels) {
    case 4:
      cv::cvtColor(bgr, packed, cv::COLOR_BGR2BGRA);
      break;
    case 3:
      packed = bgr;
      break;
    case 2:
      packRgb555(bgr, packed);
      break;
    case 1:
      cv::cvtColor(bgr, packed, cv::COLOR_BGR2GRAY);
      break;
    default:
      return false;
  }
  const size_t rowBytes = static_cast<size_t>(bgr.cols) * channels;
  const size_t stride = bitmapStride(bgr.cols, channels);
  frame.assign(stride * bgr.rows, 0);
  // Bitmaps store the bottom row first.
  for (int y = 0; y < bgr.rows; ++y) {
    const std::uint8_t* row = packed.ptr<std::uint8_t>(bgr.rows - 1 - y);
    std::copy(row, row + rowBytes, frame.data() + stride * y);
  }
  return true;
}

void packYuy2(const cv::Mat& bgr, std::vector<std::uint8_t>& frame) {
  frame.resize(static_cast<std::size_t>(bgr.cols) * bgr.rows * 2);
  const auto clamp = [](int value) {
    return static_cast<std::uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
  };
  std::uint8_t* out = frame.data();
  for (int y = 0; y < bgr.rows; ++y) {
    const std::uint8_t* in = bgr.ptr<std::uint8_t>(y);
    for (int x = 0; x + 1 < bgr.cols; x += 2, in += 6, out += 4) {
      int luma[2], blue = 0, green = 0, red = 0;
      for (int k = 0; k < 2; ++k) {
        const int b = in[3 * k], g = in[3 * k + 1], r = in[3 * k + 2];
        luma[k] = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
        blue += b;
        green += g;
        red += r;
      }
      blue = (blue + 1) / 2;
      green = (green + 1) / 2;
      red = (red + 1) / 2;
      out[0] = clamp(luma[0]);
      out[1] = clamp(((-38 * red - 74 * green + 112 * blue + 128) >> 8) + 128);
      out[2] = clamp(luma[1]);
      out[3] = clamp(((112 * red - 94 * green - 18 * blue + 128) >> 8) + 128);
    }
  }
}

}  // namespace vistrel::camera::fake
