// The camera on DirectShow: device selection, the format catalogue of the capture pin, the
// capture graph (capture filter -> any converter -> Sample Grabber -> null renderer), frame
// delivery from the grabber's callback, stopping and the unload path. Runs over the COM layer of
// capture_framework.h, so that the Linux tests drive the same logic through a fake.
//
// The backend keeps the graph objects itself (one device open at a time); the CameraDevice and
// CaptureStream it hands out are handles on that state and must not outlive it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camera/capture_backend.h"
#include "camera/directshow/capture_framework.h"

namespace vistrel::camera {

class DirectShowBackend final : public CaptureBackend {
 public:
  explicit DirectShowBackend(std::shared_ptr<CaptureFramework> framework);
  ~DirectShowBackend() override;
  DirectShowBackend(const DirectShowBackend&) = delete;
  DirectShowBackend& operator=(const DirectShowBackend&) = delete;

  bool cameraNames(std::vector<std::string>& names) override;
  std::unique_ptr<CameraDevice> openCamera(int index) override;

  // The Sample Grabber's callback: forwards each buffer to the sink. Lives as long as its backend;
  // the grabber holds no counted reference on it.
  class SampleGrabberCallback final : public SampleGrabberCallbackInterface {
   public:
    HResult queryInterface(const Guid& iid, void** object) override;
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 2; }
    HResult sampleCB(double sampleTime, void* sample) override;
    HResult bufferCB(double sampleTime, std::uint8_t* buffer, long bufferLength) override;

    FrameSink sink;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
    std::atomic<bool> shortFrameReported{false};
  };

 private:
  friend class DirectShowDevice;
  friend class DirectShowStream;
  struct OfferedType {
    VideoFormat format;
    MediaType type;
  };

  void initGraph();
  bool selectDevice(int index);
  bool configureDevice();
  std::vector<VideoFormat> readFormats();
  bool buildGraph(const VideoFormat& format, int fps, FrameSink sink);
  bool addGrabberAndRenderer(std::unique_ptr<Filter>& grabberFilter,
                             std::unique_ptr<Filter>& renderer);
  bool run();
  void stop();
  void stopForUnload();
  // Count and list leave no filter graph behind while the camera is idle: one alive at library
  // unload could not be released without a deadlock.
  void releaseIdleGraph();
  // The device enumerator and the video input category's moniker enumerator; false, with both
  // released, when either cannot be had.
  bool createEnumerators();
  bool startEnumeration();
  // Visits each moniker with a readable friendly name, numbered from 0 among those; stops when
  // `visit` returns false.
  void visitNamedDevices(
      const std::function<bool(int index, const std::u16string& name, Moniker& moniker)>& visit);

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
  std::unique_ptr<StreamConfig> config_;
  std::unique_ptr<SampleGrabber> grabber_;
  SampleGrabberCallback callback_;
  MediaType currentType_;  // the capture pin's type before the format is set
  std::vector<OfferedType> offered_;
  int screenBitsPerPixel_ = 0;
  int deviceIndex_ = 0;
};

}  // namespace vistrel::camera
