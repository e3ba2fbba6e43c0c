// The camera: device count and list, format selection, capture and frame delivery, over a
// capture backend (camera/capture_backend.h).
#pragma once

#include <memory>
#include <vector>

#include "camera/capture_backend.h"
#include "camera/video_format.h"

namespace vistrel::camera {

class vtCap {
 public:
  vtCap();  // on the platform's backend (DirectShow, V4L2)
  explicit vtCap(std::shared_ptr<CaptureBackend> backend);
  ~vtCap();
  vtCap(const vtCap&) = delete;
  vtCap& operator=(const vtCap&) = delete;

  // 0 when frames are flowing into `sink`, -1 on any failure (the camera is then idle). The sink
  // (capture_backend.h) is called on the backend's streaming thread and carries whatever context
  // it needs, such as the session it feeds; an empty sink opens the camera and drops every frame.
  int open(int deviceIndex, FrameSink sink, int width, int height, int fps);
  // Stops and releases the capture; no sink call happens after it returns. Safe at any time.
  void stop();
  // Number of usable devices, or -1 when there is no video input device at all.
  int countCameras();
  // The camera list document; see GetCameras in vistrel/vistrel.h for the buffer rules. Each
  // camera's index is its position in the list, the index open() takes for it.
  int listCameras(char* buffer, int* length);

  // At library unload: stops the frames but leaves the platform's objects unreleased, since
  // releasing them under the loader lock would deadlock. Only the unload path calls it.
  void stopForUnload();

  // Replaces the backend (tests and tools use a simulated one); stops the camera first.
  void useBackend(std::shared_ptr<CaptureBackend> backend);

 private:
  int writeCameraList(char* buffer, int* length);

  // Destroyed in reverse order: the stream before the device, the device before the backend.
  std::shared_ptr<CaptureBackend> backend_;
  std::unique_ptr<CameraDevice> device_;
  std::unique_ptr<CaptureStream> stream_;
};

}  // namespace vistrel::camera
