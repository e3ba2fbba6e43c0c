#include "camera/directshow/media_type_conversion.h"

#include <cstring>

namespace vistrel::camera {

namespace {

bool hasVideoInfo(const AM_MEDIA_TYPE& type) {
  return type.formattype == FORMAT_VideoInfo && type.pbFormat != nullptr &&
         type.cbFormat >= sizeof(VIDEOINFOHEADER);
}

void freeContents(AM_MEDIA_TYPE& type) {
  if (type.cbFormat != 0 && type.pbFormat != nullptr) CoTaskMemFree(type.pbFormat);
  type.pbFormat = nullptr;
  type.cbFormat = 0;
  if (type.pUnk != nullptr) type.pUnk->Release();
  type.pUnk = nullptr;
}

// A deep copy: its own format block and its own reference on pUnk.
AM_MEDIA_TYPE copyOf(const AM_MEDIA_TYPE& source) {
  AM_MEDIA_TYPE copy = source;
  copy.pbFormat = nullptr;
  copy.cbFormat = 0;
  if (source.cbFormat != 0 && source.pbFormat != nullptr) {
    copy.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source.cbFormat));
    if (copy.pbFormat != nullptr) {
      std::memcpy(copy.pbFormat, source.pbFormat, source.cbFormat);
      copy.cbFormat = source.cbFormat;
    }
  }
  if (copy.pUnk != nullptr) copy.pUnk->AddRef();
  return copy;
}

}  // namespace

Guid toGuid(const GUID& guid) {
  Guid result;
  result.data1 = guid.Data1;
  result.data2 = guid.Data2;
  result.data3 = guid.Data3;
  std::memcpy(result.data4, guid.Data4, sizeof result.data4);
  return result;
}

GUID toNativeGuid(const Guid& guid) {
  GUID result;
  result.Data1 = guid.data1;
  result.Data2 = guid.data2;
  result.Data3 = guid.data3;
  std::memcpy(result.Data4, guid.data4, sizeof result.Data4);
  return result;
}

void deleteNativeMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return;
  freeContents(*type);
  CoTaskMemFree(type);
}

MediaType fromNativeMediaType(AM_MEDIA_TYPE* adopted) {
  MediaType type;
  type.majorType = toGuid(adopted->majortype);
  type.subtype = toGuid(adopted->subtype);
  type.formatType = toGuid(adopted->formattype);
  type.formatSize = adopted->cbFormat;
  type.hasFormatBlock = adopted->pbFormat != nullptr;
  if (hasVideoInfo(*adopted)) {
    const auto* header = reinterpret_cast<const VIDEOINFOHEADER*>(adopted->pbFormat);
    type.width = header->bmiHeader.biWidth;
    type.height = header->bmiHeader.biHeight;
    type.avgTimePerFrame = header->AvgTimePerFrame;
  }
  type.native = std::shared_ptr<void>(
      adopted, [](void* native) { deleteNativeMediaType(static_cast<AM_MEDIA_TYPE*>(native)); });
  return type;
}

AM_MEDIA_TYPE toNativeMediaType(const MediaType& type) {
  AM_MEDIA_TYPE native{};
  if (type.native) native = copyOf(*static_cast<const AM_MEDIA_TYPE*>(type.native.get()));
  native.majortype = toNativeGuid(type.majorType);
  native.subtype = toNativeGuid(type.subtype);
  native.formattype = toNativeGuid(type.formatType);
  if (native.pbFormat == nullptr && type.hasFormatBlock && native.formattype == FORMAT_VideoInfo) {
    native.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
    if (native.pbFormat != nullptr) {
      std::memset(native.pbFormat, 0, sizeof(VIDEOINFOHEADER));
      native.cbFormat = sizeof(VIDEOINFOHEADER);
      reinterpret_cast<VIDEOINFOHEADER*>(native.pbFormat)->bmiHeader.biSize =
          sizeof(BITMAPINFOHEADER);
    }
  }
  if (hasVideoInfo(native)) {
    auto* header = reinterpret_cast<VIDEOINFOHEADER*>(native.pbFormat);
    header->bmiHeader.biWidth = type.width;
    header->bmiHeader.biHeight = type.height;
    header->AvgTimePerFrame = type.avgTimePerFrame;
  }
  return native;
}

void freeNativeMediaType(AM_MEDIA_TYPE& type) {
  freeContents(type);
}

}  // namespace vistrel::camera
