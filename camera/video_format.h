// A camera's video formats: the catalogue of distinct formats and the choice of the format
// closest to a requested size. Written once over what any backend offers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vistrel::camera {

struct VideoFormat {
  std::int32_t width = 0;
  std::int32_t height = 0;  // as the device reports it, negative for top-down DirectShow types
  std::string mediaType;    // the subtype's name: "YUY2", "MJPG", "RGB24", ...
  std::int32_t frameRate = 0;
  // The backend can turn this format's frames into the frame contract; not part of equality.
  bool convertible = true;
};
bool operator==(const VideoFormat& a, const VideoFormat& b);

// The four bytes of a FOURCC code, least significant first; a zero byte is kept as a character,
// so the name is always 4 long.
std::string fourccName(std::uint32_t fourcc);

// Whole frames per second for a frame interval in 100 ns units, truncated; 0 for an interval of 0
// (no rate is known, so no division is made).
std::int32_t frameRateOf(std::int64_t avgTimePerFrame);

// The distinct formats of `offered` in the order first offered.
std::vector<VideoFormat> distinctFormats(const std::vector<VideoFormat>& offered);

// Index of the first entry whose pixel count is nearest to width x height; -1 when empty.
int nearestFormat(const std::vector<VideoFormat>& catalogue, std::int32_t width,
                  std::int32_t height);

// The nearest entry among those the backend can convert, or among all when it can convert none
// (the platform may still find a converter); -1 when the catalogue is empty.
int chooseFormat(const std::vector<VideoFormat>& catalogue, std::int32_t width,
                 std::int32_t height);

}  // namespace vistrel::camera
