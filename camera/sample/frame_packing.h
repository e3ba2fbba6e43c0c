// Lossless packing of the sample clip's frames, for keeping all of them in a few tens of MB and
// getting each back at about the cost of a copy.
//
// A row keeps only the 16-byte blocks from the first to the last pixel off the clip's plain
// background; the rest of the row is the background. Each kept block stores its bytes as
// differences to the row above (the background above the first row), in the fewest bits that
// hold all sixteen: 2, 4, 6 or all 8. A photograph turned and scaled by a
// bilinear warp changes little from one row to the next, so most blocks take 4 or 6 bits (about
// two thirds of the plain spans' bytes in all). Unpacking needs no scan along a row: every byte
// is its difference plus the byte above, sixteen at a time.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace vistrel::camera::sample {

// `image` is 8-bit BGR of any size whose rows are a whole number of blocks long (the clip's 640
// pixels are 120 blocks); empty for any other picture.
std::vector<std::uint8_t> packFrame(const cv::Mat& image, std::uint8_t background);

// Writes the packed frame into `image`, which must have the packed frame's size and type.
void unpackFrame(const std::uint8_t* packed, std::uint8_t background, cv::Mat& image);

}  // namespace vistrel::camera::sample
