// Reading the sample clip's portrait, also where OpenCV has no image codecs.
#pragma once

#include <string>

#include <opencv2/core/mat.hpp>

namespace vistrel {

// A binary PPM (P6, 8-bit) is read here; other formats through OpenCV's codecs when the build
// has them. BGR, as OpenCV reads images; empty when the file cannot be read.
cv::Mat readPortrait(const std::string& path);

}  // namespace vistrel
