#include "camera/simulated/simulated_framework.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "camera/camera_list.h"
#include "camera/frame_contract.h"
#include "camera/media_type_list.h"

namespace vtcamera::simulated {

struct SimulatedFramework::World {
  struct Injection {
    Step step;
    HResult result;
    int remaining;
  };

  mutable std::mutex mutex;
  std::vector<Device> devices;
  std::vector<MediaType> currentFormats;  // one per device, what its pin streams now
  int screenBits = 32;
  std::vector<Injection> injections;
  std::vector<Call> calls;
  int created[kObjectKinds] = {};
  int destroyed[kObjectKinds] = {};
  std::atomic<long> frames{0};
  std::atomic<bool> streaming{false};
  SampleGrabberCallbackInterface* registeredCallback = nullptr;

  // Records the call; returns the injected result, or kOk.
  HResult enter(Step step, std::string detail = {}) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back({step, std::move(detail)});
    for (auto it = injections.begin(); it != injections.end(); ++it) {
      if (it->step == step && --it->remaining == 0) {
        const HResult result = it->result;
        injections.erase(it);
        return result;
      }
    }
    return kOk;
  }
  Device device(int index) const {
    std::lock_guard<std::mutex> lock(mutex);
    return devices[index];
  }
  void count(Object kind, int* table) {
    std::lock_guard<std::mutex> lock(mutex);
    ++table[static_cast<int>(kind)];
  }
};

namespace {

using World = SimulatedFramework::World;

// Every object handed out is counted from construction to destruction.
class Counted {
 public:
  Counted(std::shared_ptr<World> world, Object kind) : world_(std::move(world)), kind_(kind) {
    world_->count(kind_, world_->created);
  }
  ~Counted() { world_->count(kind_, world_->destroyed); }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;

 protected:
  std::shared_ptr<World> world_;

 private:
  Object kind_;
};

std::string formatDetail(const MediaType& type) {
  return std::to_string(type.width) + "x" + std::to_string(type.height) + "@" +
         std::to_string(type.avgTimePerFrame);
}

int channelsOf(const Guid& subtype) {
  if (subtype == guids::kSubtypeRgb8) return 1;
  if (subtype == guids::kSubtypeRgb555) return 2;
  if (subtype == guids::kSubtypeRgb24) return 3;
  if (subtype == guids::kSubtypeRgb32) return 4;
  return 0;
}

// What the Sample Grabber filter and its ISampleGrabber share.
struct GrabberState {
  MediaType type;
  SampleGrabberCallbackInterface* callback = nullptr;
  int which = -1;
};

class MediaTypes final : public MediaTypeList, Counted {
 public:
  MediaTypes(std::shared_ptr<World> world, std::vector<MediaType> types)
      : MediaTypeList(std::move(types)), Counted(std::move(world), Object::MediaTypeEnumerator) {}
};

class CapturePin final : public Pin, Counted {
 public:
  CapturePin(std::shared_ptr<World> world, int device)
      : Counted(std::move(world), Object::Pin), device_(device) {}
  HResult enumMediaTypes(std::unique_ptr<MediaTypeEnumerator>& types) override {
    const HResult result = world_->enter(Step::EnumMediaTypes);
    if (result != kOk) return result;
    types = std::make_unique<MediaTypes>(world_, world_->device(device_).mediaTypes);
    return kOk;
  }

 private:
  int device_;
};

class CaptureFilter final : public Filter, Counted {
 public:
  CaptureFilter(std::shared_ptr<World> world, int device)
      : Counted(std::move(world), Object::CaptureFilter), device_(device) {}
  HResult enumPins(std::vector<std::unique_ptr<Pin>>& pins) override {
    const HResult result = world_->enter(Step::EnumPins);
    if (result != kOk) return result;
    if (world_->device(device_).hasPin)
      pins.push_back(std::make_unique<CapturePin>(world_, device_));
    return kOk;
  }
  HResult querySampleGrabber(std::unique_ptr<SampleGrabber>&) override { return kNoInterface; }
  int device() const { return device_; }

 private:
  int device_;
};

class Grabber final : public SampleGrabber, Counted {
 public:
  Grabber(std::shared_ptr<World> world, std::shared_ptr<GrabberState> state)
      : Counted(std::move(world), Object::SampleGrabber), state_(std::move(state)) {}
  HResult setMediaType(const MediaType& type) override {
    const HResult result = world_->enter(Step::SetMediaType, subtypeDetail(type.subtype));
    if (result == kOk) state_->type = type;
    return result;
  }
  HResult setOneShot(bool oneShot) override {
    return world_->enter(Step::SetOneShot, oneShot ? "TRUE" : "FALSE");
  }
  HResult setBufferSamples(bool bufferSamples) override {
    return world_->enter(Step::SetBufferSamples, bufferSamples ? "TRUE" : "FALSE");
  }
  HResult setCallback(SampleGrabberCallbackInterface* callback, int which) override {
    const HResult result = world_->enter(Step::SetCallback, std::to_string(which));
    if (result != kOk) return result;
    state_->callback = callback;
    state_->which = which;
    std::lock_guard<std::mutex> lock(world_->mutex);
    world_->registeredCallback = callback;
    return kOk;
  }

 private:
  static std::string subtypeDetail(const Guid& subtype) {
    return "RGB" + std::to_string(channelsOf(subtype) * 8);
  }
  std::shared_ptr<GrabberState> state_;
};

class GrabberFilter final : public Filter, Counted {
 public:
  explicit GrabberFilter(std::shared_ptr<World> world)
      : Counted(std::move(world), Object::GrabberFilter),
        state_(std::make_shared<GrabberState>()) {}
  HResult enumPins(std::vector<std::unique_ptr<Pin>>&) override { return kOk; }
  HResult querySampleGrabber(std::unique_ptr<SampleGrabber>& grabber) override {
    const HResult result = world_->enter(Step::QuerySampleGrabber);
    if (result != kOk) return result;
    grabber = std::make_unique<Grabber>(world_, state_);
    return kOk;
  }
  const std::shared_ptr<GrabberState>& state() const { return state_; }

 private:
  std::shared_ptr<GrabberState> state_;
};

class NullRenderer final : public Filter, Counted {
 public:
  explicit NullRenderer(std::shared_ptr<World> world)
      : Counted(std::move(world), Object::NullRenderer) {}
  HResult enumPins(std::vector<std::unique_ptr<Pin>>&) override { return kOk; }
  HResult querySampleGrabber(std::unique_ptr<SampleGrabber>&) override { return kNoInterface; }
};

// The graph's connections and its streaming thread, shared by the graph's interfaces.
class GraphState {
 public:
  explicit GraphState(std::shared_ptr<World> world) : world_(std::move(world)) {}
  ~GraphState() { halt(); }

  void connect(int device, std::shared_ptr<GrabberState> grabber) {
    device_ = device;
    grabber_ = std::move(grabber);
  }
  bool connected() const { return device_ >= 0 && grabber_; }

  void start() {
    if (thread_.joinable() || !connected()) return;
    stopping_ = false;
    world_->streaming = true;
    thread_ = std::thread([this] { stream(); });
  }
  void halt() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    world_->streaming = false;
  }

 private:
  void stream() {
    const Device device = world_->device(device_);
    const int channels = channelsOf(grabber_->type.subtype);
    std::vector<std::uint8_t> frame;
    auto deadline = std::chrono::steady_clock::now();
    for (long n = 0;; ++n) {
      MediaType format;
      {
        std::lock_guard<std::mutex> lock(world_->mutex);
        format = world_->currentFormats[device_];
      }
      const cv::Mat picture = device.frames ? device.frames(n) : cv::Mat();
      if (picture.empty()) break;
      if (deliver(picture, format, channels, n, frame)) ++world_->frames;
      const std::int64_t interval = format.avgTimePerFrame > 0 ? format.avgTimePerFrame : 333333;
      deadline += std::chrono::microseconds(interval / 10);
      std::unique_lock<std::mutex> lock(mutex_);
      if (wake_.wait_until(lock, deadline, [this] { return stopping_; })) break;
    }
  }

  bool deliver(const cv::Mat& picture, const MediaType& format, int channels, long n,
               std::vector<std::uint8_t>& frame) {
    if (!grabber_->callback || grabber_->which != 1) return false;
    const cv::Size size(std::abs(format.width), std::abs(format.height));
    if (size.area() == 0) return false;
    cv::Mat bgr;
    if (picture.size() == size) {
      bgr = picture;
    } else {
      cv::resize(picture, bgr, size);
    }
    if (!packFrame(bgr, channels, frame)) return false;
    const double sampleTime =
        n * (format.avgTimePerFrame > 0 ? format.avgTimePerFrame : 333333) / 1e7;
    grabber_->callback->bufferCB(sampleTime, frame.data(), static_cast<long>(frame.size()));
    return true;
  }

  std::shared_ptr<World> world_;
  int device_ = -1;
  std::shared_ptr<GrabberState> grabber_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
};

class Control final : public MediaControl, Counted {
 public:
  Control(std::shared_ptr<World> world, std::shared_ptr<GraphState> graph)
      : Counted(std::move(world), Object::MediaControl), graph_(std::move(graph)) {}
  HResult run() override {
    const HResult result = world_->enter(Step::Run);
    if (failed(result)) return result;
    if (!graph_->connected()) return kFail;  // VFW_E_NOT_CONNECTED
    graph_->start();
    return result;
  }
  // Stopping always halts the stream, so even a failing stop leaves no callback behind.
  HResult stop() override {
    const HResult result = world_->enter(Step::Stop);
    graph_->halt();
    return result;
  }
  HResult stopWhenReady() override {
    const HResult result = world_->enter(Step::StopWhenReady);
    graph_->halt();
    return result;
  }

 private:
  std::shared_ptr<GraphState> graph_;
};

class UnusedInterface final : public GraphInterface, Counted {
 public:
  UnusedInterface(std::shared_ptr<World> world, Object kind) : Counted(std::move(world), kind) {}
};

class Graph final : public FilterGraph, Counted {
 public:
  explicit Graph(std::shared_ptr<World> world)
      : Counted(world, Object::FilterGraph), state_(std::make_shared<GraphState>(world)) {}
  HResult queryMediaControl(std::unique_ptr<MediaControl>& control) override {
    const HResult result = world_->enter(Step::QueryMediaControl);
    if (result == kOk) control = std::make_unique<Control>(world_, state_);
    return result;
  }
  HResult queryMediaEvent(std::unique_ptr<GraphInterface>& events) override {
    return query(Step::QueryMediaEvent, Object::MediaEvent, events);
  }
  HResult queryVideoWindow(std::unique_ptr<GraphInterface>& window) override {
    return query(Step::QueryVideoWindow, Object::VideoWindow, window);
  }
  HResult addFilter(Filter&, const std::u16string& name) override {
    return world_->enter(Step::AddFilter, utf16ToUtf8(name));
  }
  const std::shared_ptr<GraphState>& state() const { return state_; }

 private:
  HResult query(Step step, Object kind, std::unique_ptr<GraphInterface>& out) {
    const HResult result = world_->enter(step);
    if (result == kOk) out = std::make_unique<UnusedInterface>(world_, kind);
    return result;
  }
  std::shared_ptr<GraphState> state_;
};

class Config final : public StreamConfig, Counted {
 public:
  Config(std::shared_ptr<World> world, int device)
      : Counted(std::move(world), Object::StreamConfig), device_(device) {}
  HResult getFormat(MediaType& type) override {
    const HResult result = world_->enter(Step::GetFormat);
    if (result != kOk) return result;
    std::lock_guard<std::mutex> lock(world_->mutex);
    type = world_->currentFormats[device_];
    return kOk;
  }
  HResult setFormat(const MediaType& type) override {
    const HResult result = world_->enter(Step::SetFormat, formatDetail(type));
    if (result != kOk) return result;
    const Device device = world_->device(device_);
    bool offered = false;
    for (const MediaType& mediaType : device.mediaTypes) {
      offered = offered || (mediaType.width == type.width && mediaType.height == type.height);
    }
    if (device.refusesSetFormat || !offered) return kInvalidArgument;  // VFW_E_INVALIDMEDIATYPE
    std::lock_guard<std::mutex> lock(world_->mutex);
    world_->currentFormats[device_] = type;
    return kOk;
  }

 private:
  int device_;
};

class Builder final : public CaptureGraphBuilder, Counted {
 public:
  explicit Builder(std::shared_ptr<World> world)
      : Counted(std::move(world), Object::CaptureGraphBuilder) {}
  HResult setFiltergraph(FilterGraph& graph) override {
    const HResult result = world_->enter(Step::SetFiltergraph);
    if (result != kOk) return result;
    auto* ours = dynamic_cast<Graph*>(&graph);
    if (!ours) return kInvalidArgument;
    graph_ = ours->state();
    return kOk;
  }
  HResult findStreamConfig(Filter& captureFilter, std::unique_ptr<StreamConfig>& config) override {
    const HResult result = world_->enter(Step::FindStreamConfig);
    if (result != kOk) return result;
    auto* capture = dynamic_cast<CaptureFilter*>(&captureFilter);
    if (!capture) return kNoInterface;
    config = std::make_unique<Config>(world_, capture->device());
    return kOk;
  }
  HResult renderStream(Filter& source, Filter& intermediate, Filter& sink) override {
    const HResult result = world_->enter(Step::RenderStream);
    if (result != kOk) return result;
    auto* capture = dynamic_cast<CaptureFilter*>(&source);
    auto* grabber = dynamic_cast<GrabberFilter*>(&intermediate);
    if (!graph_ || !capture || !grabber || !dynamic_cast<NullRenderer*>(&sink)) return kFail;
    if (channelsOf(grabber->state()->type.subtype) == 0) return kFail;  // no converter to that
    graph_->connect(capture->device(), grabber->state());
    return kOk;
  }

 private:
  std::shared_ptr<GraphState> graph_;
};

class Bag final : public PropertyBag, Counted {
 public:
  Bag(std::shared_ptr<World> world, int device)
      : Counted(std::move(world), Object::PropertyBag), device_(device) {}
  HResult readFriendlyName(std::u16string& name) override {
    const HResult result = world_->enter(Step::ReadFriendlyName);
    if (result != kOk) return result;
    const Device device = world_->device(device_);
    if (!device.friendlyName) return kInvalidArgument;
    name = *device.friendlyName;
    return kOk;
  }

 private:
  int device_;
};

class DeviceMoniker final : public Moniker, Counted {
 public:
  DeviceMoniker(std::shared_ptr<World> world, int device)
      : Counted(std::move(world), Object::Moniker), device_(device) {}
  HResult bindToStorage(std::unique_ptr<PropertyBag>& bag) override {
    const HResult result = world_->enter(Step::BindToStorage, std::to_string(device_));
    if (result != kOk) return result;
    if (world_->device(device_).storageBindFails) return kFail;
    bag = std::make_unique<Bag>(world_, device_);
    return kOk;
  }
  HResult bindToObject(std::unique_ptr<Filter>& captureFilter) override {
    const HResult result = world_->enter(Step::BindToObject, std::to_string(device_));
    if (result != kOk) return result;
    if (world_->device(device_).objectBindFails) return kFail;
    captureFilter = std::make_unique<CaptureFilter>(world_, device_);
    return kOk;
  }

 private:
  int device_;
};

class Monikers final : public MonikerEnumerator, Counted {
 public:
  Monikers(std::shared_ptr<World> world, std::uint32_t count)
      : Counted(std::move(world), Object::MonikerEnumerator), count_(count) {}
  HResult reset() override {
    const HResult result = world_->enter(Step::MonikerReset);
    if (result == kOk) position_ = 0;
    return result;
  }
  HResult skip(std::uint32_t count) override {
    const HResult result = world_->enter(Step::MonikerSkip, std::to_string(count));
    if (result != kOk) return result;
    const bool enough = count <= count_ - position_;
    position_ = enough ? position_ + count : count_;
    return enough ? kOk : kFalse;
  }
  HResult next(std::unique_ptr<Moniker>& moniker) override {
    const HResult result = world_->enter(Step::MonikerNext);
    if (result != kOk) return result;
    if (position_ >= count_) return kFalse;
    moniker = std::make_unique<DeviceMoniker>(world_, static_cast<int>(position_++));
    return kOk;
  }

 private:
  std::uint32_t count_;
  std::uint32_t position_ = 0;
};

class DeviceEnum final : public DeviceEnumerator, Counted {
 public:
  explicit DeviceEnum(std::shared_ptr<World> world)
      : Counted(std::move(world), Object::DeviceEnumerator) {}
  HResult createVideoInputEnumerator(std::unique_ptr<MonikerEnumerator>& monikers) override {
    const HResult result = world_->enter(Step::CreateVideoInputEnumerator);
    if (result != kOk) return result;
    size_t count;
    {
      std::lock_guard<std::mutex> lock(world_->mutex);
      count = world_->devices.size();
    }
    if (count == 0) return kFalse;  // an empty category gives no enumerator
    monikers = std::make_unique<Monikers>(world_, static_cast<std::uint32_t>(count));
    return kOk;
  }
};

}  // namespace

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

SimulatedFramework::SimulatedFramework() : world_(std::make_shared<World>()) {}
SimulatedFramework::~SimulatedFramework() = default;

void SimulatedFramework::addDevice(Device device) {
  std::lock_guard<std::mutex> lock(world_->mutex);
  MediaType current = device.currentFormat.value_or(
      device.mediaTypes.empty() ? videoInfoType(fourccSubtype(0x32595559), 640, 480, 333333)
                                : device.mediaTypes.front());
  world_->currentFormats.push_back(current);
  world_->devices.push_back(std::move(device));
}

void SimulatedFramework::setScreenBitsPerPixel(int bits) {
  std::lock_guard<std::mutex> lock(world_->mutex);
  world_->screenBits = bits;
}

void SimulatedFramework::failAt(Step step, HResult result, int nth) {
  std::lock_guard<std::mutex> lock(world_->mutex);
  world_->injections.push_back({step, result, nth < 1 ? 1 : nth});
}

std::vector<Call> SimulatedFramework::calls() const {
  std::lock_guard<std::mutex> lock(world_->mutex);
  return world_->calls;
}

std::vector<Call> SimulatedFramework::callsOf(Step step) const {
  std::vector<Call> matching;
  for (const Call& call : calls()) {
    if (call.step == step) matching.push_back(call);
  }
  return matching;
}

int SimulatedFramework::created(Object kind) const {
  std::lock_guard<std::mutex> lock(world_->mutex);
  return world_->created[static_cast<int>(kind)];
}

int SimulatedFramework::destroyed(Object kind) const {
  std::lock_guard<std::mutex> lock(world_->mutex);
  return world_->destroyed[static_cast<int>(kind)];
}

long SimulatedFramework::framesDelivered() const {
  return world_->frames;
}
bool SimulatedFramework::streaming() const {
  return world_->streaming;
}

SampleGrabberCallbackInterface* SimulatedFramework::registeredCallback() const {
  std::lock_guard<std::mutex> lock(world_->mutex);
  return world_->registeredCallback;
}

HResult SimulatedFramework::initializeThread() {
  return world_->enter(Step::InitializeThread);
}
void SimulatedFramework::uninitializeThread() {
  world_->enter(Step::UninitializeThread);
}

HResult SimulatedFramework::createDeviceEnumerator(std::unique_ptr<DeviceEnumerator>& enumerator) {
  const HResult result = world_->enter(Step::CreateDeviceEnumerator);
  if (result == kOk) enumerator = std::make_unique<DeviceEnum>(world_);
  return result;
}

HResult SimulatedFramework::createFilterGraph(std::unique_ptr<FilterGraph>& graph) {
  const HResult result = world_->enter(Step::CreateFilterGraph);
  if (result == kOk) graph = std::make_unique<Graph>(world_);
  return result;
}

HResult SimulatedFramework::createCaptureGraphBuilder(
    std::unique_ptr<CaptureGraphBuilder>& builder) {
  const HResult result = world_->enter(Step::CreateCaptureGraphBuilder);
  if (result == kOk) builder = std::make_unique<Builder>(world_);
  return result;
}

HResult SimulatedFramework::createSampleGrabber(std::unique_ptr<Filter>& grabberFilter) {
  const HResult result = world_->enter(Step::CreateSampleGrabber);
  if (result == kOk) grabberFilter = std::make_unique<GrabberFilter>(world_);
  return result;
}

HResult SimulatedFramework::createNullRenderer(std::unique_ptr<Filter>& renderer) {
  const HResult result = world_->enter(Step::CreateNullRenderer);
  if (result == kOk) renderer = std::make_unique<NullRenderer>(world_);
  return result;
}

int SimulatedFramework::screenBitsPerPixel() {
  world_->enter(Step::ScreenBitsPerPixel);
  std::lock_guard<std::mutex> lock(world_->mutex);
  return world_->screenBits;
}

}  // namespace vtcamera::simulated
