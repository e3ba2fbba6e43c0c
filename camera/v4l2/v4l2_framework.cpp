#include "camera/v4l2/v4l2_framework.h"

#include <linux/videodev2.h>

#include <atomic>
#include <cstring>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "camera/camera_list.h"
#include "camera/frame_contract.h"
#include "camera/media_type_list.h"
#include "camera/v4l2/frame_decoder.h"

namespace vtcamera::v4l2 {

namespace {

constexpr std::int64_t kUnitsPerSecond = 10000000;  // media types count time in 100 ns
constexpr std::uint32_t kBufferCount = 4;
constexpr int kPollMs = 100;  // how often the streaming thread looks at the stop flag

// The sizes offered for a stepwise or continuous frame-size range.
const cv::Size kModeSizes[] = {{320, 240},  {640, 480},   {800, 600},   {1024, 768},  {1280, 720},
                               {1280, 960}, {1600, 1200}, {1920, 1080}, {2560, 1440}, {3840, 2160}};

// An open device node; closed when the last object using it goes.
struct Node {
  Node(std::shared_ptr<V4l2Io> io, int fd) : io(std::move(io)), fd(fd) {}
  ~Node() { io->close(fd); }
  int control(unsigned long request, void* argument) const {
    return io->ioctl(fd, request, argument);
  }
  std::shared_ptr<V4l2Io> io;
  int fd;
  cv::Size wanted;  // the size the camera was told; frames are delivered at it
};

struct Camera {
  std::string path;
  std::string card;
};

bool isCaptureNode(V4l2Io& io, const std::string& path, std::string& card) {
  const int fd = io.open(path);
  if (fd < 0) return false;
  v4l2_capability capability{};
  const bool queried = io.ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0;
  io.close(fd);
  if (!queried) return false;
  const std::uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS)
                                 ? capability.device_caps
                                 : capability.capabilities;
  if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) return false;
  const char* text = reinterpret_cast<const char*>(capability.card);
  card.assign(text, strnlen(text, sizeof capability.card));
  return true;
}

MediaType mediaTypeOf(std::uint32_t pixelFormat, std::uint32_t width, std::uint32_t height,
                      std::int64_t avgTimePerFrame) {
  MediaType type;
  type.majorType = guids::kMediaTypeVideo;
  type.subtype = fourccSubtype(pixelFormat);
  type.formatType = guids::kFormatVideoInfo;
  type.formatSize = kVideoInfoHeaderSize;
  type.hasFormatBlock = true;
  type.width = static_cast<std::int32_t>(width);
  type.height = static_cast<std::int32_t>(height);
  type.avgTimePerFrame = avgTimePerFrame;
  return type;
}

std::int64_t intervalUnits(const v4l2_fract& interval) {
  if (interval.denominator == 0) return 0;
  return kUnitsPerSecond * interval.numerator / interval.denominator;
}

// The frame intervals offered at one size: each discrete one, or the shortest of a range.
std::vector<std::int64_t> frameIntervals(const Node& node, std::uint32_t pixelFormat,
                                         std::uint32_t width, std::uint32_t height) {
  std::vector<std::int64_t> intervals;
  v4l2_frmivalenum entry{};
  entry.pixel_format = pixelFormat;
  entry.width = width;
  entry.height = height;
  for (entry.index = 0; node.control(VIDIOC_ENUM_FRAMEINTERVALS, &entry) == 0; ++entry.index) {
    if (entry.type != V4L2_FRMIVAL_TYPE_DISCRETE) {
      intervals.push_back(intervalUnits(entry.stepwise.min));
      break;
    }
    intervals.push_back(intervalUnits(entry.discrete));
  }
  if (intervals.empty()) intervals.push_back(kUnitsPerSecond / 30);  // driver does not say
  return intervals;
}

std::vector<cv::Size> frameSizes(const Node& node, std::uint32_t pixelFormat) {
  std::vector<cv::Size> sizes;
  v4l2_frmsizeenum entry{};
  entry.pixel_format = pixelFormat;
  for (entry.index = 0; node.control(VIDIOC_ENUM_FRAMESIZES, &entry) == 0; ++entry.index) {
    if (entry.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
      sizes.emplace_back(entry.discrete.width, entry.discrete.height);
      continue;
    }
    const v4l2_frmsize_stepwise& range = entry.stepwise;
    const std::uint32_t stepX = range.step_width ? range.step_width : 1;
    const std::uint32_t stepY = range.step_height ? range.step_height : 1;
    for (const cv::Size& mode : kModeSizes) {
      const auto w = static_cast<std::uint32_t>(mode.width);
      const auto h = static_cast<std::uint32_t>(mode.height);
      if (w >= range.min_width && w <= range.max_width && h >= range.min_height &&
          h <= range.max_height && (w - range.min_width) % stepX == 0 &&
          (h - range.min_height) % stepY == 0) {
        sizes.push_back(mode);
      }
    }
    break;
  }
  return sizes;
}

std::vector<MediaType> offeredTypes(const Node& node) {
  std::vector<MediaType> types;
  v4l2_fmtdesc format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  for (format.index = 0; node.control(VIDIOC_ENUM_FMT, &format) == 0; ++format.index) {
    for (const cv::Size& size : frameSizes(node, format.pixelformat)) {
      const auto w = static_cast<std::uint32_t>(size.width);
      const auto h = static_cast<std::uint32_t>(size.height);
      for (std::int64_t interval : frameIntervals(node, format.pixelformat, w, h)) {
        types.push_back(mediaTypeOf(format.pixelformat, w, h, interval));
      }
    }
  }
  return types;
}

class NodePin final : public Pin {
 public:
  explicit NodePin(std::shared_ptr<Node> node) : node_(std::move(node)) {}
  HResult enumMediaTypes(std::unique_ptr<MediaTypeEnumerator>& types) override {
    types = std::make_unique<MediaTypeList>(offeredTypes(*node_));
    return kOk;
  }

 private:
  std::shared_ptr<Node> node_;
};

struct GrabberState {
  MediaType type;
  SampleGrabberCallbackInterface* callback = nullptr;
  int which = -1;
};

int channelsOf(const Guid& subtype) {
  if (subtype == guids::kSubtypeRgb24) return 3;
  if (subtype == guids::kSubtypeRgb32) return 4;
  return 0;  // palette and 16-bit frames are not produced here
}

class NoGrabber : public Filter {
 public:
  HResult enumPins(std::vector<std::unique_ptr<Pin>>&) override { return kOk; }
  HResult querySampleGrabber(std::unique_ptr<SampleGrabber>&) override { return kNoInterface; }
};

class NodeFilter final : public NoGrabber {
 public:
  explicit NodeFilter(std::shared_ptr<Node> node) : node_(std::move(node)) {}
  HResult enumPins(std::vector<std::unique_ptr<Pin>>& pins) override {
    pins.push_back(std::make_unique<NodePin>(node_));
    return kOk;
  }
  const std::shared_ptr<Node>& node() const { return node_; }

 private:
  std::shared_ptr<Node> node_;
};

class NullRenderer final : public NoGrabber {};

class Grabber final : public SampleGrabber {
 public:
  explicit Grabber(std::shared_ptr<GrabberState> state) : state_(std::move(state)) {}
  HResult setMediaType(const MediaType& type) override {
    state_->type = type;
    return kOk;
  }
  HResult setOneShot(bool oneShot) override { return oneShot ? kNotImplemented : kOk; }
  HResult setBufferSamples(bool) override { return kOk; }
  HResult setCallback(SampleGrabberCallbackInterface* callback, int which) override {
    state_->callback = callback;
    state_->which = which;
    return kOk;
  }

 private:
  std::shared_ptr<GrabberState> state_;
};

class GrabberFilter final : public NoGrabber {
 public:
  HResult querySampleGrabber(std::unique_ptr<SampleGrabber>& grabber) override {
    grabber = std::make_unique<Grabber>(state_);
    return kOk;
  }
  const std::shared_ptr<GrabberState>& state() const { return state_; }

 private:
  std::shared_ptr<GrabberState> state_ = std::make_shared<GrabberState>();
};

class NodeConfig final : public StreamConfig {
 public:
  explicit NodeConfig(std::shared_ptr<Node> node) : node_(std::move(node)) {}
  HResult getFormat(MediaType& type) override {
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (node_->control(VIDIOC_G_FMT, &format) != 0) return kFail;
    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    std::int64_t interval = kUnitsPerSecond / 30;
    if (node_->control(VIDIOC_G_PARM, &parameters) == 0 &&
        (parameters.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)) {
      interval = intervalUnits(parameters.parm.capture.timeperframe);
    }
    type = mediaTypeOf(format.fmt.pix.pixelformat, format.fmt.pix.width, format.fmt.pix.height,
                       interval);
    return kOk;
  }
  // The driver may adjust the size; frames are then scaled to the size asked for, but the call
  // reports the refusal as DirectShow would.
  HResult setFormat(const MediaType& type) override {
    if (type.width <= 0 || type.height <= 0) return kInvalidArgument;
    node_->wanted = cv::Size(type.width, type.height);
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = static_cast<std::uint32_t>(type.width);
    format.fmt.pix.height = static_cast<std::uint32_t>(type.height);
    format.fmt.pix.pixelformat = type.subtype.data1;
    format.fmt.pix.field = V4L2_FIELD_ANY;
    if (node_->control(VIDIOC_S_FMT, &format) != 0) return kFail;
    if (type.avgTimePerFrame > 0) {
      v4l2_streamparm parameters{};
      parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      const std::int64_t divisor = std::gcd(type.avgTimePerFrame, kUnitsPerSecond);
      parameters.parm.capture.timeperframe.numerator =
          static_cast<std::uint32_t>(type.avgTimePerFrame / divisor);
      parameters.parm.capture.timeperframe.denominator =
          static_cast<std::uint32_t>(kUnitsPerSecond / divisor);
      node_->control(VIDIOC_S_PARM, &parameters);  // a fixed-rate camera keeps its own
    }
    const bool exact = format.fmt.pix.width == static_cast<std::uint32_t>(type.width) &&
                       format.fmt.pix.height == static_cast<std::uint32_t>(type.height);
    return exact ? kOk : kInvalidArgument;
  }

 private:
  std::shared_ptr<Node> node_;
};

// mmap streaming from one node into the grabber's callback.
class Stream {
 public:
  ~Stream() { halt(); }

  void connect(std::shared_ptr<Node> node, std::shared_ptr<GrabberState> grabber) {
    node_ = std::move(node);
    grabber_ = std::move(grabber);
  }

  HResult start() {
    if (running_) return kOk;
    if (!node_ || !grabber_) return kFail;
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (node_->control(VIDIOC_G_FMT, &format) != 0) return kFail;
    pixelFormat_ = format.fmt.pix.pixelformat;
    size_ =
        cv::Size(static_cast<int>(format.fmt.pix.width), static_cast<int>(format.fmt.pix.height));
    channels_ = channelsOf(grabber_->type.subtype);
    if (!canDecode(pixelFormat_) || channels_ == 0 || !mapBuffers()) {
      unmapBuffers();
      return kFail;
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (node_->control(VIDIOC_STREAMON, &type) != 0) {
      unmapBuffers();
      return kFail;
    }
    stopping_ = false;
    running_ = true;
    thread_ = std::thread([this] { stream(); });
    return kOk;
  }

  void halt() {
    if (!running_) return;
    stopping_ = true;
    thread_.join();
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    node_->control(VIDIOC_STREAMOFF, &type);
    unmapBuffers();
    running_ = false;
  }

  static bool convertible(const Node& node) {
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    return node.control(VIDIOC_G_FMT, &format) == 0 && canDecode(format.fmt.pix.pixelformat);
  }

 private:
  struct Mapped {
    void* address;
    std::size_t length;
  };

  bool mapBuffers() {
    v4l2_requestbuffers request{};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (node_->control(VIDIOC_REQBUFS, &request) != 0 || request.count == 0) return false;
    for (std::uint32_t i = 0; i < request.count; ++i) {
      v4l2_buffer buffer{};
      buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buffer.memory = V4L2_MEMORY_MMAP;
      buffer.index = i;
      if (node_->control(VIDIOC_QUERYBUF, &buffer) != 0) return false;
      void* address = node_->io->mmap(buffer.length, node_->fd, buffer.m.offset);
      if (!address) return false;
      mapped_.push_back({address, buffer.length});
      if (node_->control(VIDIOC_QBUF, &buffer) != 0) return false;
    }
    return true;
  }

  void unmapBuffers() {
    for (const Mapped& buffer : mapped_) node_->io->munmap(buffer.address, buffer.length);
    if (!mapped_.empty()) {
      v4l2_requestbuffers release{};
      release.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      release.memory = V4L2_MEMORY_MMAP;
      node_->control(VIDIOC_REQBUFS, &release);
    }
    mapped_.clear();
  }

  void stream() {
    std::vector<std::uint8_t> frame;
    cv::Mat bgr;
    while (!stopping_) {
      const int ready = node_->io->poll(node_->fd, kPollMs);
      if (ready < 0) break;
      if (ready == 0) continue;
      v4l2_buffer buffer{};
      buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buffer.memory = V4L2_MEMORY_MMAP;
      if (node_->control(VIDIOC_DQBUF, &buffer) != 0) continue;
      if (buffer.index < mapped_.size() && !(buffer.flags & V4L2_BUF_FLAG_ERROR)) {
        const Mapped& source = mapped_[buffer.index];
        const std::size_t used = std::min<std::size_t>(buffer.bytesused, source.length);
        const double sampleTime = buffer.timestamp.tv_sec + buffer.timestamp.tv_usec / 1e6;
        deliver(static_cast<const std::uint8_t*>(source.address), used, sampleTime, bgr, frame);
      }
      node_->control(VIDIOC_QBUF, &buffer);
    }
  }

  void deliver(const std::uint8_t* data, std::size_t bytes, double sampleTime, cv::Mat& bgr,
               std::vector<std::uint8_t>& frame) {
    if (!grabber_->callback || grabber_->which != 1) return;
    if (!decodeFrame(pixelFormat_, data, bytes, size_.width, size_.height, bgr)) return;
    const cv::Size wanted = node_->wanted.area() > 0 ? node_->wanted : bgr.size();
    if (bgr.size() != wanted) cv::resize(bgr, bgr, wanted);
    if (!packFrame(bgr, channels_, frame)) return;
    grabber_->callback->bufferCB(sampleTime, frame.data(), static_cast<long>(frame.size()));
  }

  std::shared_ptr<Node> node_;
  std::shared_ptr<GrabberState> grabber_;
  std::vector<Mapped> mapped_;
  std::uint32_t pixelFormat_ = 0;
  cv::Size size_;
  int channels_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  bool running_ = false;
};

class Control final : public MediaControl {
 public:
  explicit Control(std::shared_ptr<Stream> stream) : stream_(std::move(stream)) {}
  HResult run() override { return stream_->start(); }
  HResult stop() override {
    stream_->halt();
    return kOk;
  }
  HResult stopWhenReady() override { return stop(); }

 private:
  std::shared_ptr<Stream> stream_;
};

class Unused final : public GraphInterface {};

class Graph final : public FilterGraph {
 public:
  HResult queryMediaControl(std::unique_ptr<MediaControl>& control) override {
    control = std::make_unique<Control>(stream_);
    return kOk;
  }
  HResult queryMediaEvent(std::unique_ptr<GraphInterface>& events) override {
    events = std::make_unique<Unused>();
    return kOk;
  }
  HResult queryVideoWindow(std::unique_ptr<GraphInterface>& window) override {
    window = std::make_unique<Unused>();
    return kOk;
  }
  HResult addFilter(Filter&, const std::u16string&) override { return kOk; }
  const std::shared_ptr<Stream>& stream() const { return stream_; }

 private:
  std::shared_ptr<Stream> stream_ = std::make_shared<Stream>();
};

class Builder final : public CaptureGraphBuilder {
 public:
  HResult setFiltergraph(FilterGraph& graph) override {
    auto* ours = dynamic_cast<Graph*>(&graph);
    if (!ours) return kInvalidArgument;
    stream_ = ours->stream();
    return kOk;
  }
  HResult findStreamConfig(Filter& captureFilter, std::unique_ptr<StreamConfig>& config) override {
    auto* node = dynamic_cast<NodeFilter*>(&captureFilter);
    if (!node) return kNoInterface;
    config = std::make_unique<NodeConfig>(node->node());
    return kOk;
  }
  HResult renderStream(Filter& source, Filter& intermediate, Filter&) override {
    auto* node = dynamic_cast<NodeFilter*>(&source);
    auto* grabber = dynamic_cast<GrabberFilter*>(&intermediate);
    if (!stream_ || !node || !grabber) return kInvalidArgument;
    // No converter for this pixel format or this output depth: the graph cannot be built.
    if (!Stream::convertible(*node->node()) || channelsOf(grabber->state()->type.subtype) == 0) {
      return kFail;
    }
    stream_->connect(node->node(), grabber->state());
    return kOk;
  }

 private:
  std::shared_ptr<Stream> stream_;
};

class CardName final : public PropertyBag {
 public:
  explicit CardName(std::string card) : card_(std::move(card)) {}
  HResult readFriendlyName(std::u16string& name) override {
    name = utf8ToUtf16(card_);
    return kOk;
  }

 private:
  std::string card_;
};

class NodeMoniker final : public Moniker {
 public:
  NodeMoniker(std::shared_ptr<V4l2Io> io, Camera camera)
      : io_(std::move(io)), camera_(std::move(camera)) {}
  HResult bindToStorage(std::unique_ptr<PropertyBag>& bag) override {
    bag = std::make_unique<CardName>(camera_.card);
    return kOk;
  }
  HResult bindToObject(std::unique_ptr<Filter>& captureFilter) override {
    const int fd = io_->open(camera_.path);
    if (fd < 0) return kFail;
    captureFilter = std::make_unique<NodeFilter>(std::make_shared<Node>(io_, fd));
    return kOk;
  }

 private:
  std::shared_ptr<V4l2Io> io_;
  Camera camera_;
};

class NodeMonikers final : public MonikerEnumerator {
 public:
  NodeMonikers(std::shared_ptr<V4l2Io> io, std::vector<Camera> cameras)
      : io_(std::move(io)), cameras_(std::move(cameras)) {}
  HResult reset() override {
    position_ = 0;
    return kOk;
  }
  HResult skip(std::uint32_t count) override {
    const bool enough = count <= cameras_.size() - position_;
    position_ = enough ? position_ + count : cameras_.size();
    return enough ? kOk : kFalse;
  }
  HResult next(std::unique_ptr<Moniker>& moniker) override {
    if (position_ >= cameras_.size()) return kFalse;
    moniker = std::make_unique<NodeMoniker>(io_, cameras_[position_++]);
    return kOk;
  }

 private:
  std::shared_ptr<V4l2Io> io_;
  std::vector<Camera> cameras_;
  size_t position_ = 0;
};

class NodeEnumerator final : public DeviceEnumerator {
 public:
  explicit NodeEnumerator(std::shared_ptr<V4l2Io> io) : io_(std::move(io)) {}
  HResult createVideoInputEnumerator(std::unique_ptr<MonikerEnumerator>& monikers) override {
    std::vector<Camera> cameras;
    for (const std::string& path : io_->listDevices()) {
      std::string card;
      if (isCaptureNode(*io_, path, card)) cameras.push_back({path, card});
    }
    if (cameras.empty()) return kFalse;
    monikers = std::make_unique<NodeMonikers>(io_, std::move(cameras));
    return kOk;
  }

 private:
  std::shared_ptr<V4l2Io> io_;
};

}  // namespace

V4l2Framework::V4l2Framework(std::shared_ptr<V4l2Io> io, int screenBits)
    : io_(std::move(io)), screenBits_(screenBits) {}

HResult V4l2Framework::createDeviceEnumerator(std::unique_ptr<DeviceEnumerator>& enumerator) {
  if (!io_) return kFail;
  enumerator = std::make_unique<NodeEnumerator>(io_);
  return kOk;
}

HResult V4l2Framework::createFilterGraph(std::unique_ptr<FilterGraph>& graph) {
  graph = std::make_unique<Graph>();
  return kOk;
}

HResult V4l2Framework::createCaptureGraphBuilder(std::unique_ptr<CaptureGraphBuilder>& builder) {
  builder = std::make_unique<Builder>();
  return kOk;
}

HResult V4l2Framework::createSampleGrabber(std::unique_ptr<Filter>& grabberFilter) {
  grabberFilter = std::make_unique<GrabberFilter>();
  return kOk;
}

HResult V4l2Framework::createNullRenderer(std::unique_ptr<Filter>& renderer) {
  renderer = std::make_unique<NullRenderer>();
  return kOk;
}

}  // namespace vtcamera::v4l2
