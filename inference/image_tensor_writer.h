// Fills a float tensor from an 8-bit, 3-channel image, normalised per channel.
#pragma once

#include <opencv2/core/mat.hpp>

namespace vistrel {

// value = (pixel - mean[c]) * (1 / divisor[c]), channels in the image's own order, written
// planar (NCHW) or interleaved (NHWC). The loops are plain C++ that the compiler vectorizes; the
// writer keeps its scratch planes from one call to the next, so a steady input size allocates
// nothing. One thread at a time.
class ImageTensorWriter {
 public:
  // `out` holds rows x cols x 3 floats. The image may be a view with padded rows.
  void writePlanar(const cv::Mat& image, const float mean[3], const float divisor[3], float* out);
  void writeInterleaved(const cv::Mat& image, const float mean[3], const float divisor[3],
                        float* out);

 private:
  cv::Mat planes_[3];  // the image's channels apart, each continuous
};

}  // namespace vistrel
