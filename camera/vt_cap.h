// The camera: device count and list, format selection, capture and frame delivery.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "camera/capture_framework.h"
#include "camera/video_format.h"

namespace vtcamera {

// Receives each frame on the capture thread: blue-green-red(-filler) bytes, bottom-up rows,
// width x height x channels bytes, valid only during the call.
using FrameSink = void (*)(double timestamp, unsigned char* data, int width, int height,
                           int channels);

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

  // At library unload: stops the frames but leaves the graph objects unreleased, since releasing
  // them under the loader lock would deadlock. Only the unload path calls it.
  void stopForUnload();

  // Replaces the capture framework (tests and tools use the simulated one). Only while stopped.
  void useFramework(std::shared_ptr<CaptureFramework> framework);

 private:
  // The Sample Grabber's callback: forwards each buffer to the sink. Lives as long as its vtCap;
  // the grabber holds no counted reference on it.
  class SampleGrabberCallback final : public SampleGrabberCallbackInterface {
   public:
    HResult queryInterface(const Guid& iid, void** object) override;
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 2; }
    HResult sampleCB(double sampleTime, void* sample) override;
    HResult bufferCB(double sampleTime, std::uint8_t* buffer, long bufferLength) override;

    std::function<void(double, unsigned char*, int, int, int)> sink;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
  };

  void initGraph();
  int selectDevice(int deviceIndex);
  int buildGraph(FrameSink sink, int fps);
  int addGrabberAndRenderer(std::unique_ptr<Filter>& renderer);
  void releaseAll();
  // Steps 1-6 shared by count and list; false on failure (deviceEnum then released).
  bool startEnumeration();
  int writeCameraList(char* buffer, int* length);
  // Count and list leave no filter graph behind while the camera is idle: one alive at library
  // unload could not be released without a deadlock.
  void releaseIdleGraph();
  // Visits each moniker; calls `onNamed(index, name)` for the ones with a friendly name.
  int visitNamedDevices(const std::function<void(int, const std::u16string&)>& onNamed);

  std::shared_ptr<CaptureFramework> framework_;
  bool graphReady_ = false;
  bool streaming_ = false;
  std::unique_ptr<FilterGraph> graph_;
  std::unique_ptr<CaptureGraphBuilder> captureBuilder_;
  std::unique_ptr<MediaControl> mediaControl_;
  std::unique_ptr<GraphInterface> mediaEvent_;
  std::unique_ptr<GraphInterface> videoWindow_;
  std::unique_ptr<DeviceEnumerator> deviceEnum_;
  std::unique_ptr<MonikerEnumerator> monikerEnum_;
  std::unique_ptr<Filter> captureFilter_;
  std::unique_ptr<SampleGrabber> grabber_;
  SampleGrabberCallback callback_;
  int requestedWidth_ = 0;
  int requestedHeight_ = 0;
  int screenBitsPerPixel_ = 0;
  int deviceIndex_ = 0;
};

}  // namespace vtcamera
