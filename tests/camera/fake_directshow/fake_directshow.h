// DirectShow without Windows, for the DirectShow backend's tests: programmable devices, formats,
// screen depth and frames, a failure injectable at any step, and a record of every call. Frames
// are delivered on a thread of its own, paced at the set frame interval, as the Sample Grabber
// delivers them: bottom-up bitmap rows in the screen's RGB depth, each padded to 4 bytes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "camera/directshow/capture_framework.h"
#include "camera/directshow/directshow_backend.h"
#include "camera/simulated/simulated_camera.h"

namespace vistrel::camera::fake {

using simulated::FrameSource;
using simulated::sequence;
using simulated::solidColour;

enum class Step {
  InitializeThread,
  UninitializeThread,
  CreateDeviceEnumerator,
  CreateVideoInputEnumerator,
  MonikerReset,
  MonikerSkip,
  MonikerNext,
  BindToStorage,
  ReadFriendlyName,
  BindToObject,
  EnumPins,
  EnumMediaTypes,
  CreateFilterGraph,
  CreateCaptureGraphBuilder,
  QueryMediaControl,
  QueryMediaEvent,
  QueryVideoWindow,
  SetFiltergraph,
  FindStreamConfig,
  GetFormat,
  SetFormat,
  AddFilter,
  CreateSampleGrabber,
  QuerySampleGrabber,
  SetMediaType,
  CreateNullRenderer,
  RenderStream,
  SetOneShot,
  SetBufferSamples,
  SetCallback,
  Run,
  Stop,
  StopWhenReady,
  ScreenBitsPerPixel,
};
const char* stepName(Step step);

// The kinds of object the framework hands out; each is counted when created and destroyed.
enum class Object {
  DeviceEnumerator,
  MonikerEnumerator,
  Moniker,
  PropertyBag,
  CaptureFilter,
  Pin,
  MediaTypeEnumerator,
  FilterGraph,
  CaptureGraphBuilder,
  MediaControl,
  MediaEvent,
  VideoWindow,
  StreamConfig,
  GrabberFilter,
  SampleGrabber,
  NullRenderer,
};
constexpr int kObjectKinds = static_cast<int>(Object::NullRenderer) + 1;

// A media type as a camera's pin offers it: FORMAT_VideoInfo with a full VIDEOINFOHEADER.
MediaType videoInfoType(const Guid& subtype, int width, int height, std::int64_t avgTimePerFrame);

struct Device {
  std::optional<std::u16string> friendlyName = u"Simulated camera";  // nullopt: none in the bag
  bool storageBindFails = false;
  bool objectBindFails = false;
  bool hasPin = true;
  std::vector<MediaType> mediaTypes = {
      videoInfoType(fourccSubtype(0x32595559), 640, 480, 333333)};  // YUY2
  std::optional<MediaType> currentFormat;  // GetFormat before any SetFormat; default: the first
  bool refusesSetFormat = false;           // SetFormat fails and the device keeps its format
  // SetFormat takes only a size offered with the same subtype; RenderStream fails for a subtype
  // Windows has no decoder for (H264 here), as the real graph would.
  FrameSource frames = solidColour(cv::Scalar(255, 0, 0));
};

struct Call {
  Step step;
  std::string detail;  // e.g. the filter name of AddFilter, "MJPG 1280x720@333333" for SetFormat
};

// COM on one thread: the host's own initialisations (whose kind it chose) and the camera's.
struct ThreadCom {
  int host = 0;
  bool hostMultithreaded = false;
  int camera = 0;   // initialisations the camera holds (S_OK or S_FALSE)
  int objects = 0;  // the fake's objects made on this thread and still alive
  bool inCom() const { return host + camera > 0; }
};

struct World;  // shared by every object handed out

class FakeDirectShow : public CaptureFramework {
 public:
  FakeDirectShow();
  ~FakeDirectShow() override;

  // Programming (before or between uses; devices are visited in the order added).
  void addDevice(Device device);
  void setScreenBitsPerPixel(int bits);
  // Whether the graph has the converters Windows has (the default); without them, as under
  // wine, a capture pin connects to the grabber only in the grabber's own subtype, and a failed
  // RenderStream leaves its graph half-built (the capture pin tied to a Smart Tee).
  void setConverters(bool present);
  // The device is unplugged while streaming: no frame follows, and the graph's event queue gets
  // EC_DEVICE_LOST, as the filter of a removed device reports it.
  void loseDevice();
  // The `nth` call of `step` from now on (1 = the next) returns `result` and produces nothing.
  // A result of kFalse on CreateVideoInputEnumerator models an empty category.
  void failAt(Step step, HResult result = kFail, int nth = 1);
  // The host's own CoInitializeEx and CoUninitialize on the calling thread: the camera's
  // apartment-threaded one then answers S_FALSE, or RPC_E_CHANGED_MODE after a multithreaded one.
  void hostInitializesThread(bool multithreaded);
  void hostUninitializesThread();

  // Inspection.
  std::vector<Call> calls() const;
  std::vector<Call> callsOf(Step step) const;
  int created(Object kind) const;
  int destroyed(Object kind) const;
  int alive(Object kind) const { return created(kind) - destroyed(kind); }
  long framesDelivered() const;  // bufferCB calls made
  bool streaming() const;
  // COM of the calling thread, or of `thread`.
  ThreadCom com() const { return com(std::this_thread::get_id()); }
  ThreadCom com(std::thread::id thread) const;
  // Every breach of COM's rules seen: a call or an object on a thread outside COM, an
  // uninitialisation without an initialisation of the camera's own to give back, a thread leaving
  // COM while objects made on it live.
  std::vector<std::string> comFaults() const;
  // The callback most recently given to a Sample Grabber's SetCallback, or null.
  SampleGrabberCallbackInterface* registeredCallback() const;

  // CaptureFramework
  HResult initializeThread() override;
  void uninitializeThread() override;
  HResult createDeviceEnumerator(std::unique_ptr<DeviceEnumerator>& enumerator) override;
  HResult createFilterGraph(std::unique_ptr<FilterGraph>& graph) override;
  HResult createCaptureGraphBuilder(std::unique_ptr<CaptureGraphBuilder>& builder) override;
  HResult createSampleGrabber(std::unique_ptr<Filter>& grabberFilter) override;
  HResult createNullRenderer(std::unique_ptr<Filter>& renderer) override;
  int screenBitsPerPixel() override;

 private:
  std::shared_ptr<World> world_;
};

// The DirectShow backend over `framework`, as vtCap::useBackend takes it.
inline std::shared_ptr<DirectShowBackend> backendOver(std::shared_ptr<FakeDirectShow> framework) {
  return std::make_shared<DirectShowBackend>(std::move(framework));
}

}  // namespace vistrel::camera::fake
