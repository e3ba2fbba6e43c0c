// What the virtual camera offers and how it paints a frame in each of its formats.
#pragma once

#include <cstdint>
#include <vector>

#include <dshow.h>

#include <opencv2/core/mat.hpp>

namespace vistrel::virtual_camera {

struct Format {
  GUID subtype;
  int width;
  int height;
  REFERENCE_TIME interval;  // AvgTimePerFrame
};

// The catalogue of a camera of `kind` (virtual_camera.h), in the order its pin offers it.
std::vector<Format> catalogueOf(int kind);

// The fastest rate a format may be set to (60 frames a second), and the slowest (1).
constexpr REFERENCE_TIME kShortestInterval = 166666;
constexpr REFERENCE_TIME kLongestInterval = 10000000;

// Bytes of one frame; RGB24 rows padded to 4 bytes as bitmaps are.
std::uint32_t frameBytes(const Format& format);

// A media type owning its format block (a VIDEOINFOHEADER); free with freeMediaType.
AM_MEDIA_TYPE mediaTypeOf(const Format& format);
void freeMediaType(AM_MEDIA_TYPE& type);
// A copy allocated with CoTaskMemAlloc, as EnumMediaTypes and GetFormat hand them out.
AM_MEDIA_TYPE* newMediaType(const Format& format);
// Copies `from` into `to` (format block included); false when memory runs out.
bool copyMediaType(AM_MEDIA_TYPE& to, const AM_MEDIA_TYPE& from);

// The format a media type describes; false when it is not a VIDEOINFOHEADER video type.
bool formatOf(const AM_MEDIA_TYPE& type, Format& format);
// "RGB24" or the subtype's FOURCC ("YUY2", "MJPG").
void subtypeName(const GUID& subtype, char name[8]);

// Writes `bgr` (upright, blue-green-red, the format's size) into `out` in the format's layout:
// YUY2 top-down with BT.601 studio-range colours, RGB24 bottom-up with padded rows.
void paint(const cv::Mat& bgr, const Format& format, std::uint8_t* out);

}  // namespace vistrel::virtual_camera
