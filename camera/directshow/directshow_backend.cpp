#include "camera/directshow/directshow_backend.h"

#include <algorithm>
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
  started_ = true;  // from here the stream, or the failed start itself, stops the graph
  if (!backend_.startGraph(format, fps, std::move(sink))) return nullptr;
  return std::make_unique<DirectShowStream>(backend_);
}

// COM is entered by the operations, never here: the backend is built while the library loads.
DirectShowBackend::DirectShowBackend(std::shared_ptr<CaptureFramework> framework)
    : framework_(std::move(framework)) {}

DirectShowBackend::~DirectShowBackend() {
  // Destroyed as the library unloads, where COM is neither entered nor left: a graph still held
  // (one left at unload) keeps its thread's initialisation, and so does a thread that never came
  // back for its own.
  for (ComApartment& held : graphApartments_) held.abandon();
  for (ComApartment& left : leftApartments_) left.abandon();
  // Stop before releasing so that the streaming thread never calls into a destroyed callback.
  releaseGraph();
  callback_.sink = nullptr;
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
  ComApartment com = enterCom();
  initGraph();
  const bool opened = selectDevice(index) && configureDevice();
  releaseEnumerators();
  if (!opened) {
    endGraph();
    return nullptr;
  }
  keepForGraph(com);  // the capture filter and the graph outlive this call
  return std::make_unique<DirectShowDevice>(*this);
}

bool DirectShowBackend::selectDevice(int index) {
  deviceIndex_ = index;
  if (!createEnumerators()) return false;
  // The index counts named devices only, as the camera list numbers them: an unnamed device is
  // neither listed nor opened.
  monikerEnum_->reset();
  bool bound = false;
  visitNamedDevices([&](int named, const std::u16string&, Moniker& moniker) {
    if (named != index) return true;
    bound = !failed(moniker.bindToObject(captureFilter_)) && captureFilter_;
    return false;
  });
  if (!bound) captureFilter_.reset();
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
  ComApartment com = enterCom();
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

  int bytesPerPixel = 0;
  bool native = false;
  const Connection connection = connectGraph(nullptr);
  if (connection == Connection::failed) return false;
  if (connection == Connection::noConverter) {
    // A graph without a converter from the camera's format to the screen's RGB (wine has none
    // for YUY2 or RGB24) gets the camera's own frames, which the callback takes as they come.
    vistrel::diagnostic(vistrel::DiagnosticLevel::info, "camera",
                        "no converter from " + subtypeName(chosen.subtype) +
                            " to the screen's RGB: the camera's own frames are taken");
    MediaType nativeType;
    if (!nativeGrabberType(chosen.subtype, nativeType, bytesPerPixel) || !restartGraph() ||
        connectGraph(&nativeType) != Connection::connected) {
      return false;
    }
    native = true;
  }

  callback_.width = format.width;
  callback_.height = format.height;
  callback_.bytesPerPixel = native ? bytesPerPixel : screenBitsPerPixel_ / 8;
  callback_.yuy2 = native && bytesPerPixel == 2;
  callback_.shortFrameReported = false;
  callback_.ended = false;
  if (failed(grabber_->setOneShot(false))) return false;
  if (failed(grabber_->setBufferSamples(false))) return false;
  if (failed(grabber_->setCallback(&callback_, 1))) return false;
  callback_.sink = std::move(sink);  // empty when the caller gave none: frames are then dropped
  return true;
}

DirectShowBackend::Connection DirectShowBackend::connectGraph(const MediaType* nativeType) {
  if (!graph_ || !captureBuilder_) return Connection::failed;
  if (failed(graph_->addFilter(*captureFilter_, u"Video capture"))) return Connection::failed;
  std::unique_ptr<Filter> grabberFilter;
  std::unique_ptr<Filter> renderer;
  bool typed = false;
  if (!addGrabberAndRenderer(grabberFilter, renderer, nativeType, typed)) {
    return Connection::failed;
  }
  const HResult rendered =
      captureBuilder_->renderStream(*captureFilter_, *grabberFilter, *renderer);
  if (!failed(rendered)) return Connection::connected;
  // Only a grabber that took its type, refused as "cannot connect", says that the graph has no
  // way from the camera's format to it.
  return typed && (rendered == kCannotConnect || rendered == kNoAcceptableTypes)
             ? Connection::noConverter
             : Connection::failed;
}

bool DirectShowBackend::addGrabberAndRenderer(std::unique_ptr<Filter>& grabberFilter,
                                              std::unique_ptr<Filter>& renderer,
                                              const MediaType* nativeType, bool& typed) {
  if (failed(framework_->createSampleGrabber(grabberFilter)) || !grabberFilter) return false;
  if (failed(graph_->addFilter(*grabberFilter, u"Sample Grabber"))) return false;
  if (failed(grabberFilter->querySampleGrabber(grabber_)) || !grabber_) return false;

  MediaType wanted;
  if (nativeType != nullptr) {
    wanted = *nativeType;
  } else {
    screenBitsPerPixel_ = framework_->screenBitsPerPixel();
    if (!grabberMediaType(screenBitsPerPixel_, wanted)) return false;
  }
  typed = !failed(grabber_->setMediaType(wanted));  // the open goes on either way

  const HResult created = framework_->createNullRenderer(renderer);
  if (failed(created) || !renderer) return false;
  graph_->addFilter(*renderer, u"NullRenderer");
  return true;
}

bool DirectShowBackend::restartGraph() {
  // Releasing the graph takes its filters out of it and disconnects them; the capture filter,
  // held here, stays set to the chosen format.
  graphReady_ = false;
  grabber_.reset();
  mediaControl_.reset();
  mediaEvent_.reset();
  videoWindow_.reset();
  graph_.reset();
  captureBuilder_.reset();
  initGraph();
  return graphReady_;
}

bool DirectShowBackend::run() {
  // S_FALSE only means the graph is still changing state.
  if (!mediaControl_ || failed(mediaControl_->run())) {
    if (mediaControl_) mediaControl_->stop();
    return false;
  }
  streaming_ = true;
  if (mediaEvent_) {
    watch_ = std::make_shared<EventWatch>();
    eventWatch_ =
        std::thread(&DirectShowBackend::watchEvents, watch_, mediaEvent_.get(), &callback_);
  }
  return true;
}

void DirectShowBackend::watchEvents(std::shared_ptr<EventWatch> watch, MediaEvents* events,
                                    SampleGrabberCallback* callback) {
  constexpr int kPollMs = 50;  // how soon stop() gets the thread back
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(watch->mutex);
      if (!watch->watching) return;
    }
    long code = 0;
    std::intptr_t param2 = 0;
    if (failed(events->nextEvent(kPollMs, code, param2))) continue;
    if ((code == kEventDeviceLost && param2 == 0) || code == kEventErrorAbort) {
      std::lock_guard<std::mutex> lock(watch->mutex);
      if (!watch->watching) return;
      vistrel::diagnostic(vistrel::DiagnosticLevel::warning, "camera",
                          code == kEventDeviceLost ? "the camera went away"
                                                   : "the capture graph stopped on an error");
      callback->endStream();
      return;
    }
  }
}

void DirectShowBackend::stopWatching(bool wait) {
  if (watch_) {
    std::lock_guard<std::mutex> lock(watch_->mutex);
    watch_->watching = false;
  }
  watch_.reset();
  if (!eventWatch_.joinable()) return;
  // Under the loader lock a thread cannot end while it is waited for: at unload it is let go,
  // and ends by itself, touching only the watch and the events left to the ending process.
  if (wait) {
    eventWatch_.join();
  } else {
    eventWatch_.detach();
  }
}

bool DirectShowBackend::startGraph(const VideoFormat& format, int fps, FrameSink sink) {
  ComApartment com = enterCom();
  if (!buildGraph(format, fps, std::move(sink)) || !run()) {
    endGraph();
    return false;
  }
  keepForGraph(com);  // for a graph built on another thread than the one that opened it
  return true;
}

void DirectShowBackend::stop() {
  ComApartment com = enterCom();
  endGraph();
}

void DirectShowBackend::endGraph() {
  releaseGraph();
  // The graph's objects are gone: the threads that built it may leave COM. One that is not this
  // thread gives its initialisation back when it next works the camera.
  for (ComApartment& held : graphApartments_) {
    if (!held.onCallingThread()) leftApartments_.push_back(std::move(held));
  }
  graphApartments_.clear();
}

ComApartment DirectShowBackend::enterCom() {
  ComApartment com(framework_.get());
  // This thread's own initialisations left by a graph another thread stopped: given back now,
  // inside this call's own, so that the thread leaves COM only when this call ends.
  leftApartments_.erase(
      std::remove_if(leftApartments_.begin(), leftApartments_.end(),
                     [](const ComApartment& left) { return left.onCallingThread(); }),
      leftApartments_.end());
  return com;
}

void DirectShowBackend::keepForGraph(ComApartment& com) {
  if (!com.entered()) return;  // RPC_E_CHANGED_MODE: the host's own apartment carries the graph
  for (const ComApartment& held : graphApartments_) {
    if (held.onCallingThread()) return;  // one per thread is enough
  }
  graphApartments_.push_back(std::move(com));
}

void DirectShowBackend::releaseEnumerators() {
  monikerEnum_.reset();
  deviceEnum_.reset();
}

void DirectShowBackend::releaseGraph() {
  stopWatching(true);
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
  stopWatching(false);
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
  // No CoUninitialize under the loader lock: the threads' initialisations go with the process.
  for (ComApartment& held : graphApartments_) held.abandon();
  graphApartments_.clear();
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
  ComApartment com = enterCom();
  initGraph();
  const bool listed = startEnumeration();
  if (listed) {
    visitNamedDevices([&names](int, const std::u16string& name, Moniker&) {
      names.push_back(utf16ToUtf8(name));
      return true;
    });
  }
  releaseEnumerators();
  releaseIdleGraph();
  return listed;
}

}  // namespace vistrel::camera
