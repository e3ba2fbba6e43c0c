// DirectShow behind the camera's capture-framework classes: each object owns exactly one COM
// reference and forwards one method to one COM call.
#pragma once

#include <memory>
#include <vector>

#include "camera/directshow/capture_framework.h"
#include "camera/directshow/com_ref.h"
#include "camera/directshow/directshow_sdk.h"

namespace vistrel::camera {

class SampleGrabberBridge;

class DirectShowMediaTypeEnumerator final : public MediaTypeEnumerator {
 public:
  explicit DirectShowMediaTypeEnumerator(ComRef<IEnumMediaTypes> types)
      : types_(std::move(types)) {}
  HResult next(MediaType& type) override;

 private:
  ComRef<IEnumMediaTypes> types_;
};

class DirectShowPin final : public Pin {
 public:
  explicit DirectShowPin(ComRef<IPin> pin) : pin_(std::move(pin)) {}
  HResult enumMediaTypes(std::unique_ptr<MediaTypeEnumerator>& types) override;

 private:
  ComRef<IPin> pin_;
};

class DirectShowFilter final : public Filter {
 public:
  explicit DirectShowFilter(ComRef<IBaseFilter> filter) : filter_(std::move(filter)) {}
  HResult enumPins(std::vector<std::unique_ptr<Pin>>& pins) override;
  HResult querySampleGrabber(std::unique_ptr<SampleGrabber>& grabber) override;
  IBaseFilter* native() const { return filter_.get(); }

 private:
  ComRef<IBaseFilter> filter_;
};

class DirectShowSampleGrabber final : public SampleGrabber {
 public:
  explicit DirectShowSampleGrabber(ComRef<ISampleGrabber> grabber) : grabber_(std::move(grabber)) {}
  ~DirectShowSampleGrabber() override;
  HResult setMediaType(const MediaType& type) override;
  HResult setOneShot(bool oneShot) override;
  HResult setBufferSamples(bool bufferSamples) override;
  HResult setCallback(SampleGrabberCallbackInterface* callback, int which) override;

 private:
  void dropBridge();

  ComRef<ISampleGrabber> grabber_;
  SampleGrabberBridge* bridge_ = nullptr;  // our own reference; the grabber holds another
};

class DirectShowStreamConfig final : public StreamConfig {
 public:
  explicit DirectShowStreamConfig(ComRef<IAMStreamConfig> config) : config_(std::move(config)) {}
  HResult getFormat(MediaType& type) override;
  HResult setFormat(const MediaType& type) override;

 private:
  ComRef<IAMStreamConfig> config_;
};

class DirectShowPropertyBag final : public PropertyBag {
 public:
  explicit DirectShowPropertyBag(ComRef<IPropertyBag> bag) : bag_(std::move(bag)) {}
  HResult readFriendlyName(std::u16string& name) override;

 private:
  ComRef<IPropertyBag> bag_;
};

class DirectShowMoniker final : public Moniker {
 public:
  explicit DirectShowMoniker(ComRef<IMoniker> moniker) : moniker_(std::move(moniker)) {}
  HResult bindToStorage(std::unique_ptr<PropertyBag>& bag) override;
  HResult bindToObject(std::unique_ptr<Filter>& captureFilter) override;

 private:
  ComRef<IMoniker> moniker_;
};

class DirectShowMonikerEnumerator final : public MonikerEnumerator {
 public:
  explicit DirectShowMonikerEnumerator(ComRef<IEnumMoniker> monikers)
      : monikers_(std::move(monikers)) {}
  HResult reset() override;
  HResult skip(std::uint32_t count) override;
  HResult next(std::unique_ptr<Moniker>& moniker) override;

 private:
  ComRef<IEnumMoniker> monikers_;
};

class DirectShowDeviceEnumerator final : public DeviceEnumerator {
 public:
  // `category` is the device category enumerated; the camera asks for video input devices.
  DirectShowDeviceEnumerator(ComRef<ICreateDevEnum> devices, const CLSID& category)
      : devices_(std::move(devices)), category_(category) {}
  HResult createVideoInputEnumerator(std::unique_ptr<MonikerEnumerator>& monikers) override;

 private:
  ComRef<ICreateDevEnum> devices_;
  CLSID category_;
};

class DirectShowMediaControl final : public MediaControl {
 public:
  explicit DirectShowMediaControl(ComRef<IMediaControl> control) : control_(std::move(control)) {}
  HResult run() override { return control_->Run(); }
  HResult stop() override { return control_->Stop(); }
  HResult stopWhenReady() override { return control_->StopWhenReady(); }

 private:
  ComRef<IMediaControl> control_;
};

template <typename Interface>
class DirectShowGraphInterface final : public GraphInterface {
 public:
  explicit DirectShowGraphInterface(ComRef<Interface> held) : held_(std::move(held)) {}

 private:
  ComRef<Interface> held_;
};

class DirectShowMediaEvents final : public MediaEvents {
 public:
  explicit DirectShowMediaEvents(ComRef<IMediaEventEx> events) : events_(std::move(events)) {}
  HResult nextEvent(int timeoutMs, long& code, std::intptr_t& param2) override;

 private:
  ComRef<IMediaEventEx> events_;
};

class DirectShowFilterGraph final : public FilterGraph {
 public:
  explicit DirectShowFilterGraph(ComRef<IGraphBuilder> graph) : graph_(std::move(graph)) {}
  HResult queryMediaControl(std::unique_ptr<MediaControl>& control) override;
  HResult queryMediaEvent(std::unique_ptr<MediaEvents>& events) override;
  HResult queryVideoWindow(std::unique_ptr<GraphInterface>& window) override;
  HResult addFilter(Filter& filter, const std::u16string& name) override;
  IGraphBuilder* native() const { return graph_.get(); }

 private:
  ComRef<IGraphBuilder> graph_;
};

class DirectShowCaptureGraphBuilder final : public CaptureGraphBuilder {
 public:
  explicit DirectShowCaptureGraphBuilder(ComRef<ICaptureGraphBuilder2> builder)
      : builder_(std::move(builder)) {}
  HResult setFiltergraph(FilterGraph& graph) override;
  HResult findStreamConfig(Filter& captureFilter, std::unique_ptr<StreamConfig>& config) override;
  HResult renderStream(Filter& source, Filter& intermediate, Filter& sink) override;

 private:
  ComRef<ICaptureGraphBuilder2> builder_;
};

class DirectShowFramework final : public CaptureFramework {
 public:
  HResult initializeThread() override;
  void uninitializeThread() override;
  HResult createDeviceEnumerator(std::unique_ptr<DeviceEnumerator>& enumerator) override;
  HResult createFilterGraph(std::unique_ptr<FilterGraph>& graph) override;
  HResult createCaptureGraphBuilder(std::unique_ptr<CaptureGraphBuilder>& builder) override;
  HResult createSampleGrabber(std::unique_ptr<Filter>& grabberFilter) override;
  HResult createNullRenderer(std::unique_ptr<Filter>& renderer) override;
  int screenBitsPerPixel() override;
};

}  // namespace vistrel::camera
