#include "fake_directshow/fake_directshow.h"

#include "fake_directshow/fake_objects.h"

namespace vistrel::camera::fake {

const char* stepName(Step step) {
  static const char* const kNames[] = {"InitializeThread",
                                       "UninitializeThread",
                                       "CreateDeviceEnumerator",
                                       "CreateVideoInputEnumerator",
                                       "MonikerReset",
                                       "MonikerSkip",
                                       "MonikerNext",
                                       "BindToStorage",
                                       "ReadFriendlyName",
                                       "BindToObject",
                                       "EnumPins",
                                       "EnumMediaTypes",
                                       "CreateFilterGraph",
                                       "CreateCaptureGraphBuilder",
                                       "QueryMediaControl",
                                       "QueryMediaEvent",
                                       "QueryVideoWindow",
                                       "SetFiltergraph",
                                       "FindStreamConfig",
                                       "GetFormat",
                                       "SetFormat",
                                       "AddFilter",
                                       "CreateSampleGrabber",
                                       "QuerySampleGrabber",
                                       "SetMediaType",
                                       "CreateNullRenderer",
                                       "RenderStream",
                                       "SetOneShot",
                                       "SetBufferSamples",
                                       "SetCallback",
                                       "Run",
                                       "Stop",
                                       "StopWhenReady",
                                       "ScreenBitsPerPixel"};
  static_assert(
      sizeof kNames / sizeof kNames[0] == static_cast<size_t>(Step::ScreenBitsPerPixel) + 1,
      "one name per step");
  return kNames[static_cast<int>(step)];
}

MediaType videoInfoType(const Guid& subtype, int width, int height, std::int64_t avgTimePerFrame) {
  MediaType type;
  type.majorType = guids::kMediaTypeVideo;
  type.subtype = subtype;
  type.formatType = guids::kFormatVideoInfo;
  type.formatSize = kVideoInfoHeaderSize;
  type.hasFormatBlock = true;
  type.width = width;
  type.height = height;
  type.avgTimePerFrame = avgTimePerFrame;
  return type;
}

FakeDirectShow::FakeDirectShow() : world_(std::make_shared<World>()) {}
FakeDirectShow::~FakeDirectShow() = default;

void FakeDirectShow::addDevice(Device device) {
  std::lock_guard<std::mutex> lock(world_->mutex);
  MediaType current = device.currentFormat.value_or(
      device.mediaTypes.empty() ? videoInfoType(fourccSubtype(0x32595559), 640, 480, 333333)
                                : device.mediaTypes.front());
  world_->currentFormats.push_back(current);
  world_->devices.push_back(std::move(device));
}

void FakeDirectShow::setScreenBitsPerPixel(int bits) {
  std::lock_guard<std::mutex> lock(world_->mutex);
  world_->screenBits = bits;
}

void FakeDirectShow::setConverters(bool present) {
  std::lock_guard<std::mutex> lock(world_->mutex);
  world_->converters = present;
}

void FakeDirectShow::loseDevice() {
  world_->deviceLost = true;
  std::lock_guard<std::mutex> lock(world_->mutex);
  world_->events.push_back(kEventDeviceLost);
  world_->eventQueued.notify_all();
}

void FakeDirectShow::failAt(Step step, HResult result, int nth) {
  std::lock_guard<std::mutex> lock(world_->mutex);
  world_->injections.push_back({step, result, nth < 1 ? 1 : nth});
}

std::vector<Call> FakeDirectShow::calls() const {
  std::lock_guard<std::mutex> lock(world_->mutex);
  return world_->calls;
}

std::vector<Call> FakeDirectShow::callsOf(Step step) const {
  std::vector<Call> matching;
  for (const Call& call : calls()) {
    if (call.step == step) matching.push_back(call);
  }
  return matching;
}

int FakeDirectShow::created(Object kind) const {
  std::lock_guard<std::mutex> lock(world_->mutex);
  return world_->created[static_cast<int>(kind)];
}

int FakeDirectShow::destroyed(Object kind) const {
  std::lock_guard<std::mutex> lock(world_->mutex);
  return world_->destroyed[static_cast<int>(kind)];
}

long FakeDirectShow::framesDelivered() const {
  return world_->frames;
}
bool FakeDirectShow::streaming() const {
  return world_->streaming;
}

SampleGrabberCallbackInterface* FakeDirectShow::registeredCallback() const {
  std::lock_guard<std::mutex> lock(world_->mutex);
  return world_->registeredCallback;
}

void FakeDirectShow::hostInitializesThread(bool multithreaded) {
  std::lock_guard<std::mutex> lock(world_->mutex);
  ThreadCom& com = world_->threads[std::this_thread::get_id()];
  ++com.host;
  com.hostMultithreaded = multithreaded;
}

void FakeDirectShow::hostUninitializesThread() {
  std::lock_guard<std::mutex> lock(world_->mutex);
  --world_->threads[std::this_thread::get_id()].host;
}

ThreadCom FakeDirectShow::com(std::thread::id thread) const {
  std::lock_guard<std::mutex> lock(world_->mutex);
  const auto found = world_->threads.find(thread);
  return found != world_->threads.end() ? found->second : ThreadCom{};
}

std::vector<std::string> FakeDirectShow::comFaults() const {
  std::lock_guard<std::mutex> lock(world_->mutex);
  return world_->comFaults;
}

HResult FakeDirectShow::initializeThread() {
  const HResult injected = world_->enter(Step::InitializeThread);
  if (injected != kOk) return injected;
  std::lock_guard<std::mutex> lock(world_->mutex);
  ThreadCom& com = world_->threads[std::this_thread::get_id()];
  if (com.host > 0 && com.hostMultithreaded) return kChangedMode;
  const bool first = !com.inCom();
  ++com.camera;
  return first ? kOk : kFalse;
}

void FakeDirectShow::uninitializeThread() {
  world_->enter(Step::UninitializeThread);
  std::lock_guard<std::mutex> lock(world_->mutex);
  ThreadCom& com = world_->threads[std::this_thread::get_id()];
  if (com.camera == 0) {
    world_->comFaults.push_back("CoUninitialize without an initialisation of the camera's own");
    return;
  }
  --com.camera;
  if (!com.inCom() && com.objects > 0) {
    world_->comFaults.push_back(std::to_string(com.objects) +
                                " objects outlive the COM of the thread they were made on");
  }
}

HResult FakeDirectShow::createDeviceEnumerator(std::unique_ptr<DeviceEnumerator>& enumerator) {
  const HResult result = world_->enter(Step::CreateDeviceEnumerator);
  if (result == kOk) enumerator = makeDeviceEnumerator(world_);
  return result;
}

HResult FakeDirectShow::createFilterGraph(std::unique_ptr<FilterGraph>& graph) {
  const HResult result = world_->enter(Step::CreateFilterGraph);
  if (result == kOk) graph = makeFilterGraph(world_);
  return result;
}

HResult FakeDirectShow::createCaptureGraphBuilder(std::unique_ptr<CaptureGraphBuilder>& builder) {
  const HResult result = world_->enter(Step::CreateCaptureGraphBuilder);
  if (result == kOk) builder = makeCaptureGraphBuilder(world_);
  return result;
}

HResult FakeDirectShow::createSampleGrabber(std::unique_ptr<Filter>& grabberFilter) {
  const HResult result = world_->enter(Step::CreateSampleGrabber);
  if (result == kOk) grabberFilter = std::make_unique<GrabberFilter>(world_);
  return result;
}

HResult FakeDirectShow::createNullRenderer(std::unique_ptr<Filter>& renderer) {
  const HResult result = world_->enter(Step::CreateNullRenderer);
  if (result == kOk) renderer = std::make_unique<NullRenderer>(world_);
  return result;
}

int FakeDirectShow::screenBitsPerPixel() {
  world_->enter(Step::ScreenBitsPerPixel);
  std::lock_guard<std::mutex> lock(world_->mutex);
  return world_->screenBits;
}

}  // namespace vistrel::camera::fake