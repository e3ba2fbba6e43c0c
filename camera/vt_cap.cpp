#include "camera/vt_cap.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "camera/camera_list.h"

namespace vtcamera {

vtCap::vtCap() : framework_(makePlatformFramework()) {
  if (framework_) framework_->initializeThread();  // failure shows up as failing operations
}

vtCap::~vtCap() {
  // Stop before releasing so that the streaming thread never calls into a destroyed callback.
  stop();
  monikerEnum_.reset();
  callback_.sink = nullptr;
  if (framework_) framework_->uninitializeThread();
}

void vtCap::useFramework(std::shared_ptr<CaptureFramework> framework) {
  if (!framework) return;
  stop();
  monikerEnum_.reset();  // belongs to the old framework
  if (framework_) framework_->uninitializeThread();
  framework_ = std::move(framework);
  framework_->initializeThread();
}

void vtCap::initGraph() {
  if (graphReady_ || !framework_) return;
  if (failed(framework_->createFilterGraph(graph_)) || !graph_) return;
  if (failed(framework_->createCaptureGraphBuilder(captureBuilder_)) || !captureBuilder_) return;
  if (failed(graph_->queryMediaControl(mediaControl_))) return;
  if (failed(graph_->queryMediaEvent(mediaEvent_))) return;
  if (failed(graph_->queryVideoWindow(videoWindow_))) return;
  if (failed(captureBuilder_->setFiltergraph(*graph_))) return;
  graphReady_ = true;
}

int vtCap::open(int deviceIndex, FrameSink sink, int width, int height, int fps) {
  initGraph();
  requestedWidth_ = width;
  requestedHeight_ = height;
  if (selectDevice(deviceIndex) != 0 || buildGraph(sink, fps) != 0) {
    stop();
    return -1;
  }
  // S_FALSE only means the graph is still changing state.
  if (!mediaControl_ || failed(mediaControl_->run())) {
    if (mediaControl_) mediaControl_->stop();
    stop();
    return -1;
  }
  streaming_ = true;
  return 0;
}

int vtCap::selectDevice(int deviceIndex) {
  deviceIndex_ = deviceIndex;
  if (!framework_) return -1;
  if (!monikerEnum_) {
    if (failed(framework_->createDeviceEnumerator(deviceEnum_)) || !deviceEnum_) return -1;
    if (failed(deviceEnum_->createVideoInputEnumerator(monikerEnum_)) || !monikerEnum_) {
      monikerEnum_.reset();
      deviceEnum_.reset();
      return -1;
    }
  }
  monikerEnum_->reset();
  // A negative index skips past every device, as the unsigned count of IEnumMoniker::Skip does.
  monikerEnum_->skip(static_cast<std::uint32_t>(deviceIndex));
  std::unique_ptr<Moniker> moniker;
  if (monikerEnum_->next(moniker) != kOk || !moniker) {
    deviceEnum_.reset();
    monikerEnum_.reset();
    return -1;
  }
  if (failed(moniker->bindToObject(captureFilter_)) || !captureFilter_) {
    captureFilter_.reset();
    deviceEnum_.reset();
    monikerEnum_.reset();
    return -1;
  }
  return 0;
}

int vtCap::buildGraph(FrameSink sink, int fps) {
  // initGraph may have failed part-way; without these objects there is no graph to build.
  if (!graph_ || !captureBuilder_ || !captureFilter_) return -1;
  std::unique_ptr<StreamConfig> config;
  if (failed(captureBuilder_->findStreamConfig(*captureFilter_, config)) || !config) return -1;
  MediaType current;
  // The size and interval are written into the block as a VIDEOINFOHEADER, so it must be one.
  if (failed(config->getFormat(current)) || !current.hasFormatBlock ||
      current.formatType != guids::kFormatVideoInfo || current.formatSize < kVideoInfoHeaderSize) {
    return -1;
  }

  std::vector<VideoFormat> catalogue;
  enumerateFormats(*captureFilter_, catalogue);
  if (requestedWidth_ < 0 || requestedHeight_ < 0) {
    std::fputs("Unsupport picture size!\n", stdout);
    return -1;
  }
  const int chosen = nearestFormat(catalogue, requestedWidth_, requestedHeight_);
  if (chosen < 0) return -1;
  requestedWidth_ = catalogue[chosen].width;
  requestedHeight_ = catalogue[chosen].height;
  if (fps <= 0) return -1;  // no frame interval exists for it

  current.width = requestedWidth_;
  current.height = requestedHeight_;
  current.avgTimePerFrame = 10000000 / fps;
  config->setFormat(current);  // a refused format is caught by the frame-length check
  if (failed(graph_->addFilter(*captureFilter_, u"Video capture"))) return -1;

  std::unique_ptr<Filter> grabberFilter;
  if (failed(framework_->createSampleGrabber(grabberFilter)) || !grabberFilter) return -1;
  if (failed(graph_->addFilter(*grabberFilter, u"Sample Grabber"))) return -1;
  if (failed(grabberFilter->querySampleGrabber(grabber_)) || !grabber_) return -1;

  screenBitsPerPixel_ = framework_->screenBitsPerPixel();
  MediaType rgb;
  if (!grabberMediaType(screenBitsPerPixel_, rgb)) return -1;
  grabber_->setMediaType(rgb);

  std::unique_ptr<Filter> renderer;
  const HResult created = framework_->createNullRenderer(renderer);
  if (failed(created) || !renderer) return -1;
  graph_->addFilter(*renderer, u"NullRenderer");
  if (failed(captureBuilder_->renderStream(*captureFilter_, *grabberFilter, *renderer))) return -1;

  callback_.width = requestedWidth_;
  callback_.height = requestedHeight_;
  callback_.bytesPerPixel = screenBitsPerPixel_ / 8;
  if (failed(grabber_->setOneShot(false))) return -1;
  if (failed(grabber_->setBufferSamples(false))) return -1;
  if (failed(grabber_->setCallback(&callback_, 1))) return -1;
  callback_.sink = sink;  // an empty function when sink is null: frames are then dropped
  return 0;
}

void vtCap::stop() {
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
  captureFilter_.reset();
}

void vtCap::releaseIdleGraph() {
  if (streaming_) return;
  graphReady_ = false;
  mediaControl_.reset();
  mediaEvent_.reset();
  videoWindow_.reset();
  graph_.reset();
  captureBuilder_.reset();
}

void vtCap::stopForUnload() {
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

bool vtCap::startEnumeration() {
  if (!framework_) return false;
  monikerEnum_.reset();
  if (failed(framework_->createDeviceEnumerator(deviceEnum_)) || !deviceEnum_) return false;
  if (failed(deviceEnum_->createVideoInputEnumerator(monikerEnum_)) || !monikerEnum_) {
    monikerEnum_.reset();
    deviceEnum_.reset();
    return false;
  }
  monikerEnum_->reset();
  return true;
}

int vtCap::visitNamedDevices(const std::function<void(int, const std::u16string&)>& onNamed) {
  int count = 0;
  std::unique_ptr<Moniker> moniker;
  for (int index = 0; monikerEnum_->next(moniker) == kOk && moniker; ++index, moniker.reset()) {
    std::unique_ptr<PropertyBag> bag;
    if (failed(moniker->bindToStorage(bag)) || !bag) continue;
    std::u16string name;
    if (bag->readFriendlyName(name) != kOk) continue;
    ++count;
    onNamed(index, name);
  }
  return count;
}

int vtCap::countCameras() {
  initGraph();
  const int count =
      startEnumeration() ? visitNamedDevices([](int, const std::u16string&) {}) : -1;
  releaseIdleGraph();
  return count;
}

int vtCap::listCameras(char* buffer, int* length) {
  if (!buffer || !length) return -1;
  initGraph();
  const int result = writeCameraList(buffer, length);
  releaseIdleGraph();
  return result;
}

int vtCap::writeCameraList(char* buffer, int* length) {
  try {
    std::setlocale(LC_ALL, "zh_CN.UTF-8");  // kept for callers that rely on it; names need none
    if (!startEnumeration()) return -1;
    std::vector<NamedCamera> cameras;
    const int count = visitNamedDevices([&cameras](int index, const std::u16string& name) {
      cameras.push_back({index, utf16ToUtf8(name)});
    });
    const std::string document = cameraListDocument(cameras);
    if (document.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return -1;
    const int size = static_cast<int>(document.size());
    if (*length > 0 && size > *length) {
      *length = size;  // tells the caller how much to allocate
      return -1;
    }
    std::memcpy(buffer, document.data(), document.size());
    *length = size;
    return count;
  } catch (const std::exception&) {
    return -1;  // out of memory while building the document
  }
}

HResult vtCap::SampleGrabberCallback::queryInterface(const Guid& iid, void** object) {
  if (!object) return kPointer;
  if (iid == guids::kIidUnknown || iid == guids::kIidSampleGrabberCB) {
    *object = static_cast<SampleGrabberCallbackInterface*>(this);
    return kOk;
  }
  *object = nullptr;
  return kNoInterface;
}

HResult vtCap::SampleGrabberCallback::sampleCB(double, void*) {
  return kNotImplemented;
}

HResult vtCap::SampleGrabberCallback::bufferCB(double sampleTime, std::uint8_t* buffer,
                                               long bufferLength) {
  if (!sink) return kOk;
  // A device that kept another format sends frames of another size; a short one would be read
  // past its end, so it is dropped.
  const long long needed = std::llabs(static_cast<long long>(width)) *
                           std::llabs(static_cast<long long>(height)) * bytesPerPixel;
  if (!buffer || static_cast<long long>(bufferLength) < needed) return kOk;
  sink(sampleTime, buffer, width, height, bytesPerPixel);
  return kOk;
}

}  // namespace vtcamera
