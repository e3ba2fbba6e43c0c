// Packing a picture the way the camera's sink expects frames: bottom-up rows of
// blue-green-red(-filler) bytes, width x channels bytes per row, no padding.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace vtcamera {

// `bgr` is 8-bit, 3 channels, top-down. channels: 4 BGRX, 3 BGR, 2 RGB555 words (little-endian),
// 1 grey level standing for a palette index. False for another channel count.
bool packFrame(const cv::Mat& bgr, int channels, std::vector<std::uint8_t>& frame);

}  // namespace vtcamera
