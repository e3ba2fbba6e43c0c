// The capture interface every camera backend implements: the platform's (DirectShow on Windows,
// V4L2 on Linux) and the simulated one. A backend lists its cameras by name, opens one by its
// position in that list, reports the formats it offers and streams frames in one of them.
//
// Ownership: a CaptureStream belongs to the CameraDevice that started it, which belongs to its
// backend; destroy them in reverse order. Destroying a stream stops it: once the destructor has
// returned, its sink is never called again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camera/video_format.h"

namespace vistrel::camera {

enum class RowOrder { topDown, bottomUp };

// One frame as the backend hands it over, valid only during the sink call. Pixels are bytes in
// the order blue, green, red (a fourth byte carries no colour); 2 bytes a pixel are RGB555
// words, 1 byte a grey level. `stride` is the distance in bytes from one row in memory to the
// next (at least width x channels), and `rows` says whether the first row in memory is the top
// or the bottom of the picture.
struct Frame {
  const std::uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  int channels = 0;
  std::size_t stride = 0;
  RowOrder rows = RowOrder::topDown;
  double timestamp = 0.0;  // seconds on the stream's own clock
  // The stream ended by itself (the device went away); no frame follows and data is null.
  bool endOfStream = false;
};

using FrameSink = std::function<void(const Frame& frame)>;

class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
  // At library unload: stops the frames but leaves the platform's objects unreleased, since
  // releasing them under the loader lock would deadlock. The stream must not be destroyed after.
  virtual void abandonForUnload() {}
};

class CameraDevice {
 public:
  virtual ~CameraDevice() = default;
  // Every format the device offers, in its own order, repeats included.
  virtual std::vector<VideoFormat> formats() = 0;
  // Streams `format` (one of formats()) at `fps` into `sink`; null when the stream cannot start,
  // the device is then released. Called at most once per device.
  virtual std::unique_ptr<CaptureStream> start(const VideoFormat& format, int fps,
                                               FrameSink sink) = 0;
};

class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;
  // The usable cameras' names (UTF-8) in the platform's order; false when the platform has no
  // video input at all (no device enumerator, no device category).
  virtual bool cameraNames(std::vector<std::string>& names) = 0;
  // The camera at `index` in the list cameraNames gives; null when there is none or it cannot be
  // opened.
  virtual std::unique_ptr<CameraDevice> openCamera(int index) = 0;
};

// The platform's backend: DirectShow on Windows, V4L2 on Linux.
std::shared_ptr<CaptureBackend> makePlatformBackend();

}  // namespace vistrel::camera
