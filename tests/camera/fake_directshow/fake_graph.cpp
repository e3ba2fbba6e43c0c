// The fake's filter graph: the graph and its control, the stream configuration, the capture
// graph builder and the streaming thread that plays the device's frames into the grabber.
#include <chrono>
#include <condition_variable>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "camera/camera_list.h"
#include "fake_directshow/bitmap_frames.h"
#include "fake_directshow/fake_objects.h"

namespace vistrel::camera::fake {

namespace {

constexpr HResult kAlreadyConnected = static_cast<HResult>(0x80040204u);  // VFW_E_ALREADY_CONNECTED
constexpr long kEventClockChanged = 0x0D;                                 // EC_CLOCK_CHANGED

class GraphState {
 public:
  explicit GraphState(std::shared_ptr<World> world) : world_(std::move(world)) {}
  ~GraphState() { halt(); }

  void connect(int device, std::shared_ptr<GrabberState> grabber) {
    device_ = device;
    grabber_ = std::move(grabber);
  }
  bool connected() const { return device_ >= 0 && grabber_; }
  // A RenderStream that failed part-way left the capture pin connected.
  bool halfBuilt = false;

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
    // The grabber's own subtype: an RGB depth, or the camera's YUY2 taken as it comes.
    const int channels = grabber_->type.subtype == fourccSubtype(0x32595559)
                             ? 0
                             : channelsOf(grabber_->type.subtype);
    std::vector<std::uint8_t> frame;
    auto deadline = std::chrono::steady_clock::now();
    for (long n = 0;; ++n) {
      MediaType format;
      {
        std::lock_guard<std::mutex> lock(world_->mutex);
        format = world_->currentFormats[device_];
      }
      const cv::Mat picture = device.frames ? device.frames(n) : cv::Mat();
      if (picture.empty() || world_->deviceLost) break;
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
    if (channels == 0) {
      packYuy2(bgr, frame);
    } else if (!packFrame(bgr, channels, frame)) {
      return false;
    }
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
    {
      // wine's graph queues EC_CLOCK_CHANGED as it runs; the camera passes over it.
      std::lock_guard<std::mutex> lock(world_->mutex);
      world_->events.push_back(kEventClockChanged);
      world_->eventQueued.notify_all();
    }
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

// The graph's event queue: what loseDevice queued, read on the camera's watch thread.
class Events final : public MediaEvents, Counted {
 public:
  explicit Events(std::shared_ptr<World> world) : Counted(std::move(world), Object::MediaEvent) {}
  HResult nextEvent(int timeoutMs, long& code, std::intptr_t& param2) override {
    std::unique_lock<std::mutex> lock(world_->mutex);
    if (!world_->eventQueued.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [this] { return !world_->events.empty(); })) {
      return kAbort;
    }
    code = world_->events.front();
    param2 = 0;  // the device went away (1 would say it came back)
    world_->events.erase(world_->events.begin());
    return kOk;
  }

 private:
  static constexpr HResult kAbort = static_cast<HResult>(0x80004004u);  // E_ABORT: timed out
};

class Graph final : public FilterGraph, Counted {
 public:
  explicit Graph(std::shared_ptr<World> world)
      : Counted(world, Object::FilterGraph), state_(std::make_shared<GraphState>(world)) {
    std::lock_guard<std::mutex> lock(world_->mutex);
    world_->events.clear();  // each graph has an event queue of its own
  }
  HResult queryMediaControl(std::unique_ptr<MediaControl>& control) override {
    const HResult result = world_->enter(Step::QueryMediaControl);
    if (result == kOk) control = std::make_unique<Control>(world_, state_);
    return result;
  }
  HResult queryMediaEvent(std::unique_ptr<MediaEvents>& events) override {
    const HResult result = world_->enter(Step::QueryMediaEvent);
    if (result == kOk) events = std::make_unique<Events>(world_);
    return result;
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
      offered = offered || (mediaType.width == type.width && mediaType.height == type.height &&
                            mediaType.subtype == type.subtype);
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
    if (graph_->halfBuilt) return kAlreadyConnected;
    MediaType current;
    bool converters = true;
    {
      std::lock_guard<std::mutex> lock(world_->mutex);
      current = world_->currentFormats[capture->device()];
      converters = world_->converters;
    }
    const Guid& wanted = grabber->state()->type.subtype;
    const bool direct = wanted == current.subtype;
    const bool converted = converters && channelsOf(wanted) != 0 &&
                           current.subtype != fourccSubtype(0x34363248);  // H264: no decoder
    if (!direct && !converted) {
      // wine's builder has put a Smart Tee after the capture pin before it gives up.
      graph_->halfBuilt = !converters;
      return kCannotConnect;
    }
    graph_->connect(capture->device(), grabber->state());
    return kOk;
  }

 private:
  std::shared_ptr<GraphState> graph_;
};

}  // namespace

std::unique_ptr<FilterGraph> makeFilterGraph(std::shared_ptr<World> world) {
  return std::make_unique<Graph>(std::move(world));
}

std::unique_ptr<CaptureGraphBuilder> makeCaptureGraphBuilder(std::shared_ptr<World> world) {
  return std::make_unique<Builder>(std::move(world));
}

}  // namespace vistrel::camera::fake
