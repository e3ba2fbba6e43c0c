// The camera on DirectShow: device selection, the format catalogue of the capture pin, the
// capture graph (capture filter -> any converter -> Sample Grabber -> null renderer), frame
// delivery from the grabber's callback, stopping and the unload path. Runs over the COM layer of
// capture_framework.h, so that the Linux tests drive the same logic through a fake.
//
// The backend keeps the graph objects itself (one device open at a time); the CameraDevice and
// CaptureStream it hands out are handles on that state and must not outlive it.
//
// COM: each operation enters COM on its calling thread for its own duration (ComApartment), and
// the thread that built a running graph stays in COM until the graph is stopped. Nothing is
// entered or left while the backend is built or destroyed, which happens as the library loads
// and unloads.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera/capture_backend.h"
#include "camera/directshow/capture_framework.h"
#include "camera/directshow/com_apartment.h"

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

    // The device went away: the sink hears it once, and no frame follows.
    void endStream();

    FrameSink sink;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
    bool yuy2 = false;  // the camera's own YUY2 frames, turned into blue-green-red here
    std::atomic<bool> shortFrameReported{false};
    std::atomic<bool> ended{false};

   private:
    std::mutex deliveryMutex_;  // frames on the streaming thread, the end on the watch thread
    std::vector<std::uint8_t> converted_;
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
  // Builds and runs the graph; on failure the graph is ended.
  bool startGraph(const VideoFormat& format, int fps, FrameSink sink);
  bool buildGraph(const VideoFormat& format, int fps, FrameSink sink);
  // Capture filter -> any converter -> grabber -> null renderer; the grabber asks for the
  // screen's RGB, or for `nativeType` when given. noConverter: every filter was in place and
  // typed, but the graph found no way from the camera's format to the grabber's.
  enum class Connection { connected, noConverter, failed };
  Connection connectGraph(const MediaType* nativeType);
  bool addGrabberAndRenderer(std::unique_ptr<Filter>& grabberFilter,
                             std::unique_ptr<Filter>& renderer, const MediaType* nativeType,
                             bool& typed);
  // A new, empty filter graph in place of one a failed connection left half-built.
  bool restartGraph();
  bool run();
  // The graph's events while it runs, on a thread of their own: a device that went away ends
  // the stream. The thread shares only `watch` with the backend, which it may outlive.
  struct EventWatch {
    std::mutex mutex;
    bool watching = true;
  };
  static void watchEvents(std::shared_ptr<EventWatch> watch, MediaEvents* events,
                          SampleGrabberCallback* callback);
  // Waits for the thread to end, or (at unload) lets it go.
  void stopWatching(bool wait);
  // Stops and releases the graph (inside COM), and lets go of the threads' COM it kept.
  void stop();
  void endGraph();
  void releaseGraph();
  void stopForUnload();
  // COM for one operation on the calling thread; first gives back this thread's initialisations
  // that a graph stopped elsewhere left behind.
  ComApartment enterCom();
  // Keeps the operation's COM until the graph is stopped (once per thread).
  void keepForGraph(ComApartment& com);
  void releaseEnumerators();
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
  std::unique_ptr<MediaEvents> mediaEvent_;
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
  std::shared_ptr<EventWatch> watch_;
  std::thread eventWatch_;
  std::vector<ComApartment> graphApartments_;  // the threads' COM the graph was built in
  std::vector<ComApartment> leftApartments_;   // theirs still, the graph stopped by another
};

}  // namespace vistrel::camera
