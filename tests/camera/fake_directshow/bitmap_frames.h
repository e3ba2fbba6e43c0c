// Packing a picture as the Sample Grabber delivers RGB frames: a device-independent bitmap,
// bottom-up rows of blue-green-red(-filler) bytes, each row padded to a multiple of 4 bytes.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace vistrel::camera::fake {

// `bgr` is 8-bit, 3 channels, top-down. channels: 4 BGRX, 3 BGR, 2 RGB555 words (little-endian),
// 1 grey level standing for a palette index. False for another channel count.
bool packFrame(const cv::Mat& bgr, int channels, std::vector<std::uint8_t>& frame);

// `bgr` as a camera's own YUY2 frame: top-down rows of Y0 U Y1 V, BT.601 studio range, the
// colour of each pixel pair averaged. The width must be even.
void packYuy2(const cv::Mat& bgr, std::vector<std::uint8_t>& frame);

}  // namespace vistrel::camera::fake
