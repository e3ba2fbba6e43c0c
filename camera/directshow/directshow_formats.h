// DirectShow media types as the backend reads and writes them: subtype names, the catalogue
// entry of a pin's media type, the Sample Grabber's RGB type and the rows it delivers.
#pragma once

#include <cstddef>
#include <string>

#include "camera/directshow/capture_framework.h"
#include "camera/video_format.h"

namespace vistrel::camera {

// "RGB24", "MJPG", ...: a name from the RGB table, else the four bytes of Data1 (fourccName).
std::string subtypeName(const Guid& subtype);

// A FORMAT_VideoInfo type with a whole VIDEOINFOHEADER: the only kind the catalogue takes.
bool describesVideoInfo(const MediaType& type);

// The catalogue entry of a media type (describesVideoInfo must hold). Convertible when the
// graph has a decoder or colour converter to RGB for its subtype on every Windows installation.
VideoFormat videoFormatOf(const MediaType& type);

// The uncompressed RGB type the Sample Grabber is asked for on a screen of this depth; false for
// a depth other than 8, 16, 24 or 32.
bool grabberMediaType(int screenBitsPerPixel, MediaType& type);

// The camera's own uncompressed type for the Sample Grabber, for a graph that has no converter
// from it to the screen's RGB (wine has none for YUY2 or RGB24): YUY2, RGB24 or RGB32, with the
// bytes per pixel it comes in. False for any other subtype.
bool nativeGrabberType(const Guid& cameraSubtype, MediaType& type, int& bytesPerPixel);

// Bytes per row of a device-independent bitmap: width x bytes per pixel, padded to 4 bytes.
std::size_t bitmapStride(int width, int bytesPerPixel);

}  // namespace vistrel::camera
