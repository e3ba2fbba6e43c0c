#include "camera/directshow/directshow_formats.h"

#include <cstdlib>

namespace vistrel::camera {

namespace {
constexpr std::uint32_t kFourccYuy2 = 0x32595559;  // 'Y' 'U' 'Y' '2'
}  // namespace

std::string subtypeName(const Guid& subtype) {
  static const struct {
    const Guid& subtype;
    const char* name;
  } kNamed[] = {
      {guids::kSubtypeRgb24, "RGB24"},   {guids::kSubtypeRgb32, "RGB32"},
      {guids::kSubtypeRgb555, "RGB555"}, {guids::kSubtypeRgb4, "RGB4"},
      {guids::kSubtypeRgb8, "RGB8"},     {guids::kSubtypeRgb565, "RGB565"},
      {guids::kSubtypeRgb1, "RGB1"},     {guids::kSubtypeArgb32, "ARGB32"},
  };
  for (const auto& entry : kNamed) {
    if (entry.subtype == subtype) return entry.name;
  }
  return fourccName(subtype.data1);
}

bool describesVideoInfo(const MediaType& type) {
  return type.formatType == guids::kFormatVideoInfo && type.formatSize >= kVideoInfoHeaderSize &&
         type.hasFormatBlock;
}

namespace {

// Subtypes Windows itself decodes or converts to RGB (MJPEG decompressor, colour space
// converter, AVI decompressor); anything else needs a decoder of the camera's maker.
bool convertibleSubtype(const std::string& name) {
  static const char* const kConvertible[] = {"RGB24",  "RGB32", "RGB555", "RGB565", "RGB8",
                                             "ARGB32", "YUY2",  "YUYV",   "UYVY",   "YVYU",
                                             "NV12",   "I420",  "IYUV",   "YV12",   "MJPG"};
  for (const char* known : kConvertible) {
    if (name == known) return true;
  }
  return false;
}

}  // namespace

VideoFormat videoFormatOf(const MediaType& type) {
  VideoFormat format{type.width, type.height, subtypeName(type.subtype),
                     frameRateOf(type.avgTimePerFrame)};
  format.convertible = convertibleSubtype(format.mediaType);
  return format;
}

bool nativeGrabberType(const Guid& cameraSubtype, MediaType& type, int& bytesPerPixel) {
  type = MediaType{};
  if (cameraSubtype == fourccSubtype(kFourccYuy2)) {
    bytesPerPixel = 2;
  } else if (cameraSubtype == guids::kSubtypeRgb24) {
    bytesPerPixel = 3;
  } else if (cameraSubtype == guids::kSubtypeRgb32) {
    bytesPerPixel = 4;
  } else {
    return false;
  }
  type.majorType = guids::kMediaTypeVideo;
  type.subtype = cameraSubtype;
  type.formatType = guids::kFormatVideoInfo;
  return true;
}

bool grabberMediaType(int screenBitsPerPixel, MediaType& type) {
  type = MediaType{};
  switch (screenBitsPerPixel) {
    case 8:
      type.subtype = guids::kSubtypeRgb8;
      break;
    case 16:
      type.subtype = guids::kSubtypeRgb555;
      break;
    case 24:
      type.subtype = guids::kSubtypeRgb24;
      break;
    case 32:
      type.subtype = guids::kSubtypeRgb32;
      break;
    default:
      return false;
  }
  type.majorType = guids::kMediaTypeVideo;
  type.formatType = guids::kFormatVideoInfo;
  return true;
}

std::size_t bitmapStride(int width, int bytesPerPixel) {
  const std::size_t row = static_cast<std::size_t>(std::abs(width)) *
                          static_cast<std::size_t>(bytesPerPixel < 0 ? 0 : bytesPerPixel);
  return (row + 3) & ~static_cast<std::size_t>(3);
}

}  // namespace vistrel::camera
