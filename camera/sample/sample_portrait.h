// The portrait of the sample clip, built into the library as constant bytes (made from the test
// data's astronaut.png when the library is built), so the sample camera reads no file.
#pragma once

#include <opencv2/core/mat.hpp>

namespace vistrel::camera::sample {

// 8-bit BGR, a read-only view onto the embedded bytes: never write into it. Empty when the
// embedded bytes are not a whole picture.
cv::Mat samplePortrait();

}  // namespace vistrel::camera::sample
