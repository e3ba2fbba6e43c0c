// What an image file's header says before anything is decoded: its pixel size, and whether the
// file holds as much as the header promises. Covers PNG, JPEG, BMP and the binary and text
// PNM formats (PBM, PGM, PPM); other formats are left to the decoder.
#pragma once

#include <cstdint>
#include <string>

namespace vistrel {

// Larger images are refused before decoding: the decoder would allocate width x height x 3
// bytes on the header's word alone (100 megapixels is 300 MB).
constexpr int64_t kMaxImagePixels = 100'000'000;

struct ImageFileFacts {
  bool sizeKnown = false;  // the format is one of those above and its header was read
  int64_t width = 0;
  int64_t height = 0;
  // Empty while the file looks whole; otherwise what is missing or wrong, for a warning.
  std::string damage;
};

ImageFileFacts inspectImageFile(const std::string& path);

// Empty when the size is acceptable; otherwise why the image is refused.
std::string checkImageSize(const ImageFileFacts& facts);

}  // namespace vistrel
