// Between DirectShow's AM_MEDIA_TYPE and the camera's MediaType.
#pragma once

#include "camera/directshow/capture_framework.h"
#include "camera/directshow/directshow_sdk.h"

namespace vistrel::camera {

Guid toGuid(const GUID& guid);
GUID toNativeGuid(const Guid& guid);

// Frees a media type that DirectShow allocated with CoTaskMemAlloc: its format block, its pUnk
// and the structure itself.
void deleteNativeMediaType(AM_MEDIA_TYPE* type);

// Takes ownership of `adopted`; it is freed once, when the last copy of the result goes.
MediaType fromNativeMediaType(AM_MEDIA_TYPE* adopted);

// A media type to hand to DirectShow, freed with freeNativeMediaType. Built from the type's own
// native copy when it has one (so every field the camera does not model survives), with the
// modelled fields written over it.
AM_MEDIA_TYPE toNativeMediaType(const MediaType& type);
void freeNativeMediaType(AM_MEDIA_TYPE& type);

}  // namespace vistrel::camera
