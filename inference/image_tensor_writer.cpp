#include "inference/image_tensor_writer.h"

#include <cstddef>

#include <opencv2/core.hpp>

namespace vistrel {

namespace {

// One channel, contiguous in and out.
void normalisePlane(const unsigned char* __restrict pixels, size_t count, float mean, float scale,
                    float* __restrict out) {
  for (size_t i = 0; i < count; ++i) out[i] = (static_cast<float>(pixels[i]) - mean) * scale;
}

// One image row of interleaved channels, kept interleaved.
void normaliseInterleavedRow(const unsigned char* __restrict pixels, size_t count,
                             const float mean[3], const float scale[3], float* __restrict out) {
  const float m0 = mean[0], m1 = mean[1], m2 = mean[2];
  const float s0 = scale[0], s1 = scale[1], s2 = scale[2];
  for (size_t i = 0; i < count; i += 3) {
    out[i] = (static_cast<float>(pixels[i]) - m0) * s0;
    out[i + 1] = (static_cast<float>(pixels[i + 1]) - m1) * s1;
    out[i + 2] = (static_cast<float>(pixels[i + 2]) - m2) * s2;
  }
}

}  // namespace

void ImageTensorWriter::writePlanar(const cv::Mat& image, const float mean[3],
                                    const float divisor[3], float* out) {
  // Apart first (OpenCV's split is vectorized), so that each channel is one contiguous loop.
  cv::split(image, planes_);
  const size_t plane = image.total();
  for (int c = 0; c < 3; ++c)
    normalisePlane(planes_[c].ptr<unsigned char>(), plane, mean[c], 1.0f / divisor[c],
                   out + c * plane);
}

void ImageTensorWriter::writeInterleaved(const cv::Mat& image, const float mean[3],
                                         const float divisor[3], float* out) {
  const float scale[3] = {1.0f / divisor[0], 1.0f / divisor[1], 1.0f / divisor[2]};
  const size_t row = static_cast<size_t>(image.cols) * 3;
  for (int y = 0; y < image.rows; ++y)
    normaliseInterleavedRow(image.ptr<unsigned char>(y), row, mean, scale,
                            out + static_cast<size_t>(y) * row);
}

}  // namespace vistrel
