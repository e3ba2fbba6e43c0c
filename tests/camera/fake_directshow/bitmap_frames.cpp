#include "fake_directshow/bitmap_frames.h"

#include "camera/directshow/directshow_formats.h"
#include "tests/support/yuy2_pixels.h"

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
  test::packYuy2Rows(bgr, frame.data(), static_cast<std::size_t>(bgr.cols) * 2);
}

}  // namespace vistrel::camera::fake
