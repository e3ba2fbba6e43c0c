// Turns one V4L2 buffer into an 8-bit BGR top-down picture.
#pragma once

#include <cstddef>
#include <cstdint>

#include <opencv2/core/mat.hpp>

namespace vtcamera::v4l2 {

// True for the pixel formats decodeFrame understands.
bool canDecode(std::uint32_t pixelFormat);

// False for an unknown format, a buffer too short for width x height, or undecodable data.
bool decodeFrame(std::uint32_t pixelFormat, const std::uint8_t* data, std::size_t bytes, int width,
                 int height, cv::Mat& bgr);

}  // namespace vtcamera::v4l2
