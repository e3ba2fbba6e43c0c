// The camera: device count and list, format selection, capture and frame delivery.
#pragma once

#include <memory>

namespace vtcamera {

// Receives each frame on the capture thread: blue-green-red(-filler) bytes, bottom-up rows,
// width x height x channels bytes, valid only during the call.
using FrameSink = void (*)(double timestamp, unsigned char* data, int width, int height,
                           int channels);

class CaptureFramework;  // camera/capture_framework.h

class vtCap {
 public:
  vtCap();  // on the platform's capture framework (DirectShow, V4L2)
  ~vtCap();
  vtCap(const vtCap&) = delete;
  vtCap& operator=(const vtCap&) = delete;

  // 0 when frames are flowing into `sink`, -1 on any failure (the camera is then idle).
  int open(int deviceIndex, FrameSink sink, int width, int height, int fps);
  // Stops and releases the capture; no sink call happens after it returns. Safe at any time.
  void stop();
  // Number of usable devices, or -1 when there is no video input device at all.
  int countCameras();
  // The camera list document; see GetCameras in vistrel/vistrel.h for the buffer rules.
  int listCameras(char* buffer, int* length);

  // Replaces the capture framework (tests and tools use the simulated one). Only while stopped.
  void useFramework(std::shared_ptr<CaptureFramework> framework);
};

}  // namespace vtcamera
