#include "camera/directshow/directshow_backend.h"

#include <cstdlib>

#include "camera/camera_list.h"
#include "camera/directshow/directshow_formats.h"
#include "diagnostics/diagnostic.h"

namespace vistrel::camera {

// The opened device: its catalogue and the start of its graph.
class DirectShowDevice final : public CameraDevice {
 public:
  explicit DirectShowDevice(DirectShowBackend& backend) : backend_(backend) {}
  ~DirectShowDevice() override {
    if (!started_) backend_.stop();
  }
  std::vector<VideoFormat> formats() override { return backend_.readFormats(); }
  std::unique_ptr<CaptureStream> start(const VideoFormat& format, int fps, FrameSink sink) override;

 private:
  DirectShowBackend& backend_;
  bool started_ = false;
};

// The running graph; destroying it stops and releases the graph.
class DirectShowStream final : public CaptureStream {
 public:
  explicit DirectShowStream(DirectShowBackend& backend) : backend_(backend) {}
  ~DirectShowStream() override {
    if (!abandoned_) backend_.stop();
  }
  void abandonForUnload() override {
    abandoned_ = true;
    backend_.stopForUnload();
  }

 private:
  DirectShowBackend& backend_;
  bool abandoned_ = false;
};

std::unique_ptr<CaptureStream> DirectShowDevice::start(const VideoFormat& format, int fps,
                                                       FrameSink sink) {
  started_ = true;  // from here the stream, or the failure path below, stops the graph
  if (!backend_.buildGraph(format, fps, std::move(sink)) || !backend_.run()) {
    backend_.stop();
    return nullptr;
  }
  return std::make_unique<DirectShowStream>(backend_);
}

DirectShowBackend::DirectShowBackend(std::shared_ptr<CaptureFramework> framework)
    : framework_(std::move(framework)) {
  if (framework_) framework_->initializeThread();  // failure shows up as failing operations
}

DirectShowBackend::~DirectShowBackend() {
  // Stop before releasing so that the streaming thread never calls into a destroyed callback.
  stop();
  monikerEnum_.reset();
  callback_.sink = nullptr;
  if (framework_) framework_->uninitializeThread();
}

void DirectShowBackend::initGraph() {
  if (graphReady_ || !framework_) return;
  if (failed(framework_->createFilterGraph(graph_)) || !graph_) return;
  if (failed(framework_->createCaptureGraphBuilder(captureBuilder_)) || !captureBuilder_) return;
  if (failed(graph_->queryMediaControl(mediaControl_))) return;
  if (failed(graph_->queryMediaEvent(mediaEvent_))) return;
  if (failed(graph_->queryVideoWindow(videoWindow_))) return;
  if (failed(captureBuilder_->setFiltergraph(*graph_))) return;
  graphReady_ = true;
}

std::unique_ptr<CameraDevice> DirectShowBackend::openCamera(int index) {
  initGraph();
  if (!selectDevice(index) || !configureDevice()) {
    stop();
    return nullptr;
  }
  return std::make_unique<DirectShowDevice>(*this);
}

bool DirectShowBackend::selectDevice(int index) {
  deviceIndex_ = index;
  if (!monikerEnum_ && !createEnumerators()) return false;  // an existing one is reused
  // The index counts named devices only, as the camera list numbers them: an unnamed device is
  // neither listed nor opened.
  monikerEnum_->reset();
  bool bound = false;
  visitNamedDevices([&](int named, const std::u16string&, Moniker& moniker) {
    if (named != index) return true;
    bound = !failed(moniker.bindToObject(captureFilter_)) && captureFilter_;
    return false;
  });
  if (!bound) {
    captureFilter_.reset();
    deviceEnum_.reset();
    monikerEnum_.reset();
  }
  return bound;
}

bool DirectShowBackend::configureDevice() {
  // initGraph may have failed part-way; without these objects there is no graph to build.
  if (!graph_ || !captureBuilder_ || !captureFilter_) return false;
  if (failed(captureBuilder_->findStreamConfig(*captureFilter_, config_)) || !config_) {
    return false;
  }
  // The size and interval are written into the block as a VIDEOINFOHEADER, so it must be one.
  return !failed(config_->getFormat(currentType_)) && describesVideoInfo(currentType_);
}

std::vector<VideoFormat> DirectShowBackend::readFormats() {
  offered_.clear();
  std::vector<VideoFormat> formats;
  if (!captureFilter_) return formats;
  std::vector<std::unique_ptr<Pin>> pins;
  captureFilter_->enumPins(pins);  // a failure leaves no pins, and so an empty catalogue
  if (pins.empty() || !pins.front()) return formats;
  std::unique_ptr<MediaTypeEnumerator> types;
  if (failed(pins.front()->enumMediaTypes(types)) || !types) return formats;
  MediaType type;
  while (types->next(type) == kOk) {
    if (!describesVideoInfo(type)) continue;
    offered_.push_back({videoFormatOf(type), type});
    formats.push_back(offered_.back().format);
  }
  return formats;
}

bool DirectShowBackend::buildGraph(const VideoFormat& format, int fps, FrameSink sink) {
  if (!config_ || fps <= 0) return false;
  // The chosen entry's own media type: its size, rate and subtype together. A size the device
  // offers only as MJPG is set as MJPG, never with the subtype the pin happens to be in.
  MediaType chosen = currentType_;
  chosen.width = format.width;
  chosen.height = format.height;
  for (const OfferedType& offered : offered_) {
    if (offered.format == format) {
      chosen = offered.type;
      break;
    }
  }
  chosen.avgTimePerFrame = 10000000 / fps;
  config_->setFormat(chosen);  // a refused format is caught by the frame-length check
  config_.reset();
  if (failed(graph_->addFilter(*captureFilter_, u"Video capture"))) return false;

  std::unique_ptr<Filter> grabberFilter;
  std::unique_ptr<Filter> renderer;
  if (!addGrabberAndRenderer(grabberFilter, renderer)) return false;
  if (failed(captureBuilder_->renderStream(*captureFilter_, *grabberFilter, *renderer))) {
    return false;
  }

  callback_.width = format.width;
  callback_.height = format.height;
  callback_.bytesPerPixel = screenBitsPerPixel_ / 8;
  callback_.shortFrameReported = false;
  if (failed(grabber_->setOneShot(false))) return false;
  if (failed(grabber_->setBufferSamples(false))) return false;
  if (failed(grabber_->setCallback(&callback_, 1))) return false;
  callback_.sink = std::move(sink);  // empty when the caller gave none: frames are then dropped
  return true;
}

bool DirectShowBackend::addGrabberAndRenderer(std::unique_ptr<Filter>& grabberFilter,
                                              std::unique_ptr<Filter>& renderer) {
  if (failed(framework_->createSampleGrabber(grabberFilter)) || !grabberFilter) return false;
  if (failed(graph_->addFilter(*grabberFilter, u"Sample Grabber"))) return false;
  if (failed(grabberFilter->querySampleGrabber(grabber_)) || !grabber_) return false;

  screenBitsPerPixel_ = framework_->screenBitsPerPixel();
  MediaType rgb;
  if (!grabberMediaType(screenBitsPerPixel_, rgb)) return false;
  grabber_->setMediaType(rgb);

  const HResult created = framework_->createNullRenderer(renderer);
  if (failed(created) || !renderer) return false;
  graph_->addFilter(*renderer, u"NullRenderer");
  return true;
}

bool DirectShowBackend::run() {
  // S_FALSE only means the graph is still changing state.
  if (!mediaControl_ || failed(mediaControl_->run())) {
    if (mediaControl_) mediaControl_->stop();
    return false;
  }
  streaming_ = true;
  return true;
}

void DirectShowBackend::stop() {
  streaming_ = false;
  graphReady_ = false;
  if (mediaControl_) mediaControl_->stopWhenReady();
  mediaControl_.reset();
  mediaEvent_.reset();
  videoWindow_.reset();
  graph_.reset();
  captureBuilder_.reset();
  grabber_.reset();
  deviceEnum_.reset();
  config_.reset();
  captureFilter_.reset();
  offered_.clear();
}

void DirectShowBackend::releaseIdleGraph() {
  if (streaming_) return;
  graphReady_ = false;
  mediaControl_.reset();
  mediaEvent_.reset();
  videoWindow_.reset();
  graph_.reset();
  captureBuilder_.reset();
}

void DirectShowBackend::stopForUnload() {
  streaming_ = false;
  graphReady_ = false;
  callback_.sink = nullptr;
  if (mediaControl_) mediaControl_->stopWhenReady();
  // Released under the loader lock, a filter graph waits for its own worker thread, which
  // cannot run until the lock is free: the objects are left to the ending process instead.
  (void)mediaControl_.release();
  (void)mediaEvent_.release();
  (void)videoWindow_.release();
  (void)graph_.release();
  (void)captureBuilder_.release();
  (void)grabber_.release();
  (void)captureFilter_.release();
}

bool DirectShowBackend::createEnumerators() {
  if (!framework_) return false;
  if (failed(framework_->createDeviceEnumerator(deviceEnum_)) || !deviceEnum_) return false;
  // An empty category answers S_FALSE and gives no enumerator.
  if (failed(deviceEnum_->createVideoInputEnumerator(monikerEnum_)) || !monikerEnum_) {
    monikerEnum_.reset();
    deviceEnum_.reset();
    return false;
  }
  return true;
}

bool DirectShowBackend::startEnumeration() {
  monikerEnum_.reset();  // each count and list enumerates afresh
  if (!createEnumerators()) return false;
  monikerEnum_->reset();
  return true;
}

void DirectShowBackend::visitNamedDevices(
    const std::function<bool(int, const std::u16string&, Moniker&)>& visit) {
  int named = 0;
  std::unique_ptr<Moniker> moniker;
  while (monikerEnum_->next(moniker) == kOk && moniker) {
    std::unique_ptr<PropertyBag> bag;
    std::u16string name;
    const bool hasName =
        !failed(moniker->bindToStorage(bag)) && bag && bag->readFriendlyName(name) == kOk;
    bag.reset();
    if (hasName && !visit(named++, name, *moniker)) return;
    moniker.reset();
  }
}

bool DirectShowBackend::cameraNames(std::vector<std::string>& names) {
  names.clear();
  initGraph();
  const bool listed = startEnumeration();
  if (listed) {
    visitNamedDevices([&names](int, const std::u16string& name, Moniker&) {
      names.push_back(utf16ToUtf8(name));
      return true;
    });
  }
  releaseIdleGraph();
  return listed;
}

HResult DirectShowBackend::SampleGrabberCallback::queryInterface(const Guid& iid, void** object) {
  if (!object) return kPointer;
  if (iid == guids::kIidUnknown || iid == guids::kIidSampleGrabberCB) {
    *object = static_cast<SampleGrabberCallbackInterface*>(this);
    return kOk;
  }
  *object = nullptr;
  return kNoInterface;
}

HResult DirectShowBackend::SampleGrabberCallback::sampleCB(double, void*) {
  return kNotImplemented;
}

HResult DirectShowBackend::SampleGrabberCallback::bufferCB(double sampleTime, std::uint8_t* buffer,
                                                           long bufferLength) {
  if (!sink) return kOk;
  // Bitmap rows are padded to 4 bytes. A device that kept another format sends frames of
  // another size; a short one would be read past its end, so it is dropped.
  const int rows = std::abs(height);
  const std::size_t stride = bitmapStride(width, bytesPerPixel);
  const long long rowBytes = std::llabs(static_cast<long long>(width)) * bytesPerPixel;
  const long long needed = rows == 0 ? 0 : static_cast<long long>(stride) * (rows - 1) + rowBytes;
  if (!buffer || rows == 0 || static_cast<long long>(bufferLength) < needed) {
    if (!shortFrameReported.exchange(true)) {
      vistrel::diagnostic(vistrel::DiagnosticLevel::warning, "camera",
                          "frames of " + std::to_string(bufferLength) + " bytes are shorter than " +
                              std::to_string(width) + "x" + std::to_string(rows) + "x" +
                              std::to_string(bytesPerPixel) +
                              " and are dropped (the device kept another format)");
    }
    return kOk;
  }
  Frame frame;
  frame.data = buffer;
  frame.width = std::abs(width);
  frame.height = rows;
  frame.channels = bytesPerPixel;
  frame.stride = stride;
  frame.rows = RowOrder::bottomUp;
  frame.timestamp = sampleTime;
  sink(frame);
  return kOk;
}

}  // namespace vistrel::camera
