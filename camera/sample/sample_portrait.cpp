#include "camera/sample/sample_portrait.h"

#include <cstddef>
#include <cstdint>

// The labels around the embedded bytes (camera/sample/CMakeLists.txt).
extern "C" const unsigned char vistrel_sample_portrait_begin[];
extern "C" const unsigned char vistrel_sample_portrait_end[];

namespace vistrel::camera::sample {

namespace {

constexpr size_t kHeaderBytes = 8;
constexpr std::uint32_t kMaxSide = 4096;

std::uint32_t littleEndian32(const unsigned char* bytes) {
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}

}  // namespace

cv::Mat samplePortrait() {
  const unsigned char* bytes = vistrel_sample_portrait_begin;
  const size_t size = static_cast<size_t>(vistrel_sample_portrait_end - bytes);
  if (size < kHeaderBytes) return cv::Mat();
  const std::uint32_t width = littleEndian32(bytes);
  const std::uint32_t height = littleEndian32(bytes + 4);
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
      size != kHeaderBytes + static_cast<size_t>(width) * height * 3) {
    return cv::Mat();
  }
  // cv::Mat has no read-only view; nothing writes through this one.
  return cv::Mat(static_cast<int>(height), static_cast<int>(width), CV_8UC3,
                 const_cast<unsigned char*>(bytes + kHeaderBytes));
}

}  // namespace vistrel::camera::sample
