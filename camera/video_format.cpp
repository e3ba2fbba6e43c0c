#include "camera/video_format.h"

#include <cstdlib>

namespace vistrel::camera {

bool operator==(const VideoFormat& a, const VideoFormat& b) {
  return a.width == b.width && a.height == b.height && a.frameRate == b.frameRate &&
         a.mediaType == b.mediaType;
}

std::string fourccName(std::uint32_t fourcc) {
  std::string name(4, '\0');
  for (int i = 0; i < 4; ++i) name[i] = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
  return name;
}

std::int32_t frameRateOf(std::int64_t avgTimePerFrame) {
  if (avgTimePerFrame == 0) return 0;
  return static_cast<std::int32_t>(std::int64_t{10000000} / avgTimePerFrame);
}

std::vector<VideoFormat> distinctFormats(const std::vector<VideoFormat>& offered) {
  std::vector<VideoFormat> catalogue;
  for (const VideoFormat& format : offered) {
    bool seen = false;
    for (const VideoFormat& known : catalogue) seen = seen || known == format;
    if (!seen) catalogue.push_back(format);
  }
  return catalogue;
}

namespace {

// Pixel counts wrap in 32 bits as the device's own arithmetic would; the distance cannot.
std::int64_t pixelDistance(const VideoFormat& format, std::int32_t target) {
  const std::int32_t pixels = static_cast<std::int32_t>(static_cast<std::uint32_t>(format.width) *
                                                        static_cast<std::uint32_t>(format.height));
  return std::llabs(std::int64_t{pixels} - std::int64_t{target});
}

int nearestOf(const std::vector<VideoFormat>& catalogue, std::int32_t width, std::int32_t height,
              bool convertibleOnly) {
  const std::int32_t target = static_cast<std::int32_t>(static_cast<std::uint32_t>(width) *
                                                        static_cast<std::uint32_t>(height));
  int chosen = -1;
  std::int64_t best = 0;
  for (size_t i = 0; i < catalogue.size(); ++i) {
    if (convertibleOnly && !catalogue[i].convertible) continue;
    const std::int64_t distance = pixelDistance(catalogue[i], target);
    if (chosen < 0 || distance < best) {
      chosen = static_cast<int>(i);
      best = distance;
    }
  }
  return chosen;
}

}  // namespace

int nearestFormat(const std::vector<VideoFormat>& catalogue, std::int32_t width,
                  std::int32_t height) {
  return nearestOf(catalogue, width, height, false);
}

int chooseFormat(const std::vector<VideoFormat>& catalogue, std::int32_t width,
                 std::int32_t height) {
  const int convertible = nearestOf(catalogue, width, height, true);
  return convertible >= 0 ? convertible : nearestOf(catalogue, width, height, false);
}

}  // namespace vistrel::camera
