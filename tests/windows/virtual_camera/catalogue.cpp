#include "virtual_camera/catalogue.h"

#include <algorithm>
#include <cstring>

#include <dvdmedia.h>
#include <uuids.h>

#include "tests/support/yuy2_pixels.h"
#include "virtual_camera/virtual_camera.h"

namespace vistrel::virtual_camera {

namespace {

constexpr REFERENCE_TIME kThirtyFps = 333333;

bool isRgb24(const GUID& subtype) {
  return IsEqualGUID(subtype, MEDIASUBTYPE_RGB24) != 0;
}

std::uint32_t rowBytes(const Format& format) {
  if (isRgb24(format.subtype)) return (static_cast<std::uint32_t>(format.width) * 3 + 3) & ~3u;
  return static_cast<std::uint32_t>(format.width) * 2;  // YUY2; MJPG frames are never painted
}

void paintRgb24(const cv::Mat& bgr, std::uint8_t* out, std::uint32_t stride) {
  const std::size_t bytes = static_cast<std::size_t>(bgr.cols) * 3;
  for (int y = 0; y < bgr.rows; ++y) {
    std::uint8_t* row = out + static_cast<std::size_t>(bgr.rows - 1 - y) * stride;  // bottom-up
    std::memcpy(row, bgr.ptr<std::uint8_t>(y), bytes);
    std::memset(row + bytes, 0, stride - bytes);
  }
}

}  // namespace

std::vector<Format> catalogueOf(int kind) {
  const Format yuy2[] = {{MEDIASUBTYPE_YUY2, 640, 480, kThirtyFps},
                         {MEDIASUBTYPE_YUY2, 1280, 720, kThirtyFps}};
  const Format rgb24[] = {{MEDIASUBTYPE_RGB24, 640, 480, kThirtyFps},
                          {MEDIASUBTYPE_RGB24, 1280, 720, kThirtyFps}};
  std::vector<Format> formats;
  const bool rgbFirst = kind == VIRTUAL_CAMERA_RGB24_FIRST;
  formats.insert(formats.end(), std::begin(rgbFirst ? rgb24 : yuy2),
                 std::end(rgbFirst ? rgb24 : yuy2));
  formats.insert(formats.end(), std::begin(rgbFirst ? yuy2 : rgb24),
                 std::end(rgbFirst ? yuy2 : rgb24));
  // Compressed, and last: the selection rule never reaches it (an earlier entry ties).
  formats.push_back({MEDIASUBTYPE_MJPG, 640, 480, kThirtyFps});
  return formats;
}

std::uint32_t frameBytes(const Format& format) {
  return rowBytes(format) * static_cast<std::uint32_t>(format.height);
}

AM_MEDIA_TYPE mediaTypeOf(const Format& format) {
  AM_MEDIA_TYPE type{};
  type.majortype = MEDIATYPE_Video;
  type.subtype = format.subtype;
  type.formattype = FORMAT_VideoInfo;
  const bool compressed = IsEqualGUID(format.subtype, MEDIASUBTYPE_MJPG) != 0;
  type.bFixedSizeSamples = compressed ? FALSE : TRUE;
  type.bTemporalCompression = FALSE;
  type.lSampleSize = frameBytes(format);
  type.cbFormat = sizeof(VIDEOINFOHEADER);
  type.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
  if (type.pbFormat == nullptr) {
    type.cbFormat = 0;
    return type;
  }
  auto* header = reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat);
  std::memset(header, 0, sizeof *header);
  header->AvgTimePerFrame = format.interval;
  header->dwBitRate = static_cast<DWORD>(frameBytes(format) * 8ull * 10000000ull /
                                         static_cast<unsigned long long>(format.interval));
  BITMAPINFOHEADER& bitmap = header->bmiHeader;
  bitmap.biSize = sizeof(BITMAPINFOHEADER);
  bitmap.biWidth = format.width;
  bitmap.biHeight = format.height;
  bitmap.biPlanes = 1;
  bitmap.biBitCount = isRgb24(format.subtype) ? 24 : 16;
  bitmap.biCompression = isRgb24(format.subtype) ? BI_RGB : format.subtype.Data1;
  bitmap.biSizeImage = frameBytes(format);
  return type;
}

void freeMediaType(AM_MEDIA_TYPE& type) {
  if (type.pbFormat != nullptr) CoTaskMemFree(type.pbFormat);
  if (type.pUnk != nullptr) type.pUnk->Release();
  type.pbFormat = nullptr;
  type.pUnk = nullptr;
  type.cbFormat = 0;
}

AM_MEDIA_TYPE* newMediaType(const Format& format) {
  auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (type == nullptr) return nullptr;
  *type = mediaTypeOf(format);
  return type;
}

bool copyMediaType(AM_MEDIA_TYPE& to, const AM_MEDIA_TYPE& from) {
  to = from;
  to.pUnk = nullptr;
  to.pbFormat = nullptr;
  if (from.cbFormat != 0 && from.pbFormat != nullptr) {
    to.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(from.cbFormat));
    if (to.pbFormat == nullptr) return false;
    std::memcpy(to.pbFormat, from.pbFormat, from.cbFormat);
  } else {
    to.cbFormat = 0;
  }
  if (from.pUnk != nullptr) {
    to.pUnk = from.pUnk;
    to.pUnk->AddRef();
  }
  return true;
}

bool formatOf(const AM_MEDIA_TYPE& type, Format& format) {
  if (!IsEqualGUID(type.majortype, MEDIATYPE_Video) ||
      !IsEqualGUID(type.formattype, FORMAT_VideoInfo) || type.cbFormat < sizeof(VIDEOINFOHEADER) ||
      type.pbFormat == nullptr) {
    return false;
  }
  const auto* header = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
  format.subtype = type.subtype;
  format.width = header->bmiHeader.biWidth;
  format.height = header->bmiHeader.biHeight;
  format.interval = header->AvgTimePerFrame;
  return true;
}

void subtypeName(const GUID& subtype, char name[8]) {
  if (isRgb24(subtype)) {
    std::strcpy(name, "RGB24");
    return;
  }
  for (int i = 0; i < 4; ++i) name[i] = static_cast<char>((subtype.Data1 >> (8 * i)) & 0xff);
  name[4] = '\0';
}

void paint(const cv::Mat& bgr, const Format& format, std::uint8_t* out) {
  if (isRgb24(format.subtype)) {
    paintRgb24(bgr, out, rowBytes(format));
  } else if (IsEqualGUID(format.subtype, MEDIASUBTYPE_YUY2)) {
    camera::test::packYuy2Rows(bgr, out, rowBytes(format));
  }
}

}  // namespace vistrel::virtual_camera
