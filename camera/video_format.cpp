#include "camera/video_format.h"

#include <cstdlib>

namespace vtcamera {

bool operator==(const VideoFormat& a, const VideoFormat& b) {
  return a.width == b.width && a.height == b.height && a.frameRate == b.frameRate &&
         a.mediaType == b.mediaType;
}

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
  std::string fourcc(4, '\0');
  for (int i = 0; i < 4; ++i) fourcc[i] = static_cast<char>((subtype.data1 >> (8 * i)) & 0xFF);
  return fourcc;
}

std::int32_t frameRateOf(std::int64_t avgTimePerFrame) {
  if (avgTimePerFrame == 0) return 0;
  return static_cast<std::int32_t>(std::int64_t{10000000} / avgTimePerFrame);
}

static bool describesVideoInfo(const MediaType& type) {
  return type.formatType == guids::kFormatVideoInfo && type.formatSize >= kVideoInfoHeaderSize &&
         type.hasFormatBlock;
}

void enumerateFormats(Filter& filter, std::vector<VideoFormat>& catalogue) {
  catalogue.clear();
  std::vector<std::unique_ptr<Pin>> pins;
  filter.enumPins(pins);  // a failure leaves no pins, and so an empty catalogue
  if (pins.empty() || !pins.front()) return;
  std::unique_ptr<MediaTypeEnumerator> types;
  if (failed(pins.front()->enumMediaTypes(types)) || !types) return;
  MediaType type;
  while (types->next(type) == kOk) {
    if (!describesVideoInfo(type)) continue;
    VideoFormat format{type.width, type.height, subtypeName(type.subtype),
                       frameRateOf(type.avgTimePerFrame)};
    bool seen = false;
    for (const VideoFormat& known : catalogue) seen = seen || known == format;
    if (!seen) catalogue.push_back(format);
  }
}

int nearestFormat(const std::vector<VideoFormat>& catalogue, std::int32_t width,
                  std::int32_t height) {
  // Pixel counts wrap in 32 bits as the device's own arithmetic would; the distance cannot.
  const std::int32_t target = static_cast<std::int32_t>(static_cast<std::uint32_t>(width) *
                                                        static_cast<std::uint32_t>(height));
  int chosen = -1;
  std::int64_t best = 0;
  for (size_t i = 0; i < catalogue.size(); ++i) {
    const std::int32_t pixels =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(catalogue[i].width) *
                                  static_cast<std::uint32_t>(catalogue[i].height));
    const std::int64_t distance = std::llabs(std::int64_t{pixels} - std::int64_t{target});
    if (chosen < 0 || distance < best) {
      chosen = static_cast<int>(i);
      best = distance;
    }
  }
  return chosen;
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

}  // namespace vtcamera
