// A device's video formats: the catalogue of distinct formats, subtype names and the choice of
// the format closest to a requested size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "camera/capture_framework.h"

namespace vtcamera {

struct VideoFormat {
  std::int32_t width = 0;
  std::int32_t height = 0;  // as the device reports it, negative for top-down types
  std::string mediaType;    // subtypeName of the subtype
  std::int32_t frameRate = 0;
};
bool operator==(const VideoFormat& a, const VideoFormat& b);

// "RGB24", "MJPG", ...: a name from the RGB table, else the four bytes of Data1 (LSB first,
// a zero byte kept as a character, so the name is always 4 long).
std::string subtypeName(const Guid& subtype);

// Whole frames per second for a frame interval in 100 ns units, truncated; 0 for an interval of 0
// (no rate is known, so no division is made).
std::int32_t frameRateOf(std::int64_t avgTimePerFrame);

// The distinct FORMAT_VideoInfo formats of the filter's first pin, in the order it offers them.
void enumerateFormats(Filter& filter, std::vector<VideoFormat>& catalogue);

// Index of the first entry whose pixel count is nearest to width x height; -1 when empty.
int nearestFormat(const std::vector<VideoFormat>& catalogue, std::int32_t width,
                  std::int32_t height);

// The uncompressed RGB type the Sample Grabber is asked for on a screen of this depth; false for
// a depth other than 8, 16, 24 or 32.
bool grabberMediaType(int screenBitsPerPixel, MediaType& type);

}  // namespace vtcamera
