// Blue-green-red pixels as a camera sends them in YUY2: each pair of pixels as Y0 U Y1 V, BT.601
// studio range, the pair's colour averaged. Shared by the fake DirectShow and the wine suite's
// virtual camera, so that both make the same frames.
#pragma once

#include <cstddef>
#include <cstdint>

#include <opencv2/core/mat.hpp>

namespace vistrel::camera::test {

// `bgr`: 8-bit, 3 channels, top-down, an even width. `out`: rows of bgr.cols * 2 bytes, `stride`
// apart, top-down.
inline void packYuy2Rows(const cv::Mat& bgr, std::uint8_t* out, std::size_t stride) {
  const auto clamp = [](int value) {
    return static_cast<std::uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
  };
  for (int y = 0; y < bgr.rows; ++y) {
    const std::uint8_t* in = bgr.ptr<std::uint8_t>(y);
    std::uint8_t* pair = out + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x + 1 < bgr.cols; x += 2, in += 6, pair += 4) {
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
      pair[0] = clamp(luma[0]);
      pair[1] = clamp(((-38 * red - 74 * green + 112 * blue + 128) >> 8) + 128);
      pair[2] = clamp(luma[1]);
      pair[3] = clamp(((112 * red - 94 * green - 18 * blue + 128) >> 8) + 128);
    }
  }
}

}  // namespace vistrel::camera::test
