// The filter graph, the capture graph builder and the framework that creates them.
#include <string>

#include "camera/directshow/directshow_objects.h"

namespace vistrel::camera {

namespace {

IBaseFilter* nativeFilter(Filter& filter) {
  auto* directShow = dynamic_cast<DirectShowFilter*>(&filter);
  return directShow != nullptr ? directShow->native() : nullptr;
}

template <typename Interface, typename Wrapper, typename Base, typename Owner>
HResult queryInto(Owner* owner, REFIID iid, std::unique_ptr<Base>& out) {
  ComRef<Interface> native;
  const HRESULT result = owner->QueryInterface(iid, native.putVoid());
  if (FAILED(result)) return result;
  if (!native) return E_NOINTERFACE;
  out = std::make_unique<Wrapper>(std::move(native));
  return result;
}

template <typename Interface, typename Wrapper, typename Base>
HResult createInto(const CLSID& classId, DWORD context, REFIID iid, std::unique_ptr<Base>& out) {
  ComRef<Interface> native;
  const HRESULT result = CoCreateInstance(classId, nullptr, context, iid, native.putVoid());
  if (FAILED(result)) return result;
  if (!native) return E_FAIL;
  out = std::make_unique<Wrapper>(std::move(native));
  return result;
}

constexpr DWORD kGraphContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;

}  // namespace

HResult DirectShowFilterGraph::queryMediaControl(std::unique_ptr<MediaControl>& control) {
  return queryInto<IMediaControl, DirectShowMediaControl>(graph_.get(), IID_IMediaControl, control);
}

HResult DirectShowFilterGraph::queryMediaEvent(std::unique_ptr<MediaEvents>& events) {
  return queryInto<IMediaEventEx, DirectShowMediaEvents>(graph_.get(), IID_IMediaEventEx, events);
}

// The filter graph manager is free-threaded: its events are read on the camera's watch thread.
HResult DirectShowMediaEvents::nextEvent(int timeoutMs, long& code, std::intptr_t& param2) {
  long eventCode = 0;
  LONG_PTR first = 0;
  LONG_PTR second = 0;
  const HRESULT result = events_->GetEvent(&eventCode, &first, &second, timeoutMs);
  if (FAILED(result)) return result;
  code = eventCode;
  param2 = second;
  events_->FreeEventParams(eventCode, first, second);
  return result;
}

HResult DirectShowFilterGraph::queryVideoWindow(std::unique_ptr<GraphInterface>& window) {
  return queryInto<IVideoWindow, DirectShowGraphInterface<IVideoWindow>>(graph_.get(),
                                                                         IID_IVideoWindow, window);
}

HResult DirectShowFilterGraph::addFilter(Filter& filter, const std::u16string& name) {
  IBaseFilter* native = nativeFilter(filter);
  if (native == nullptr) return E_INVALIDARG;
  const std::wstring wideName(name.begin(), name.end());
  return graph_->AddFilter(native, wideName.c_str());
}

HResult DirectShowCaptureGraphBuilder::setFiltergraph(FilterGraph& graph) {
  auto* directShow = dynamic_cast<DirectShowFilterGraph*>(&graph);
  if (directShow == nullptr) return E_INVALIDARG;
  return builder_->SetFiltergraph(directShow->native());
}

HResult DirectShowCaptureGraphBuilder::findStreamConfig(Filter& captureFilter,
                                                        std::unique_ptr<StreamConfig>& config) {
  IBaseFilter* native = nativeFilter(captureFilter);
  if (native == nullptr) return E_INVALIDARG;
  ComRef<IAMStreamConfig> streamConfig;
  const HRESULT result = builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, native,
                                                 IID_IAMStreamConfig, streamConfig.putVoid());
  if (FAILED(result)) return result;
  if (!streamConfig) return E_NOINTERFACE;
  config = std::make_unique<DirectShowStreamConfig>(std::move(streamConfig));
  return result;
}

HResult DirectShowCaptureGraphBuilder::renderStream(Filter& source, Filter& intermediate,
                                                    Filter& sink) {
  IBaseFilter* nativeSource = nativeFilter(source);
  IBaseFilter* nativeIntermediate = nativeFilter(intermediate);
  IBaseFilter* nativeSink = nativeFilter(sink);
  if (nativeSource == nullptr || nativeIntermediate == nullptr || nativeSink == nullptr) {
    return E_INVALIDARG;
  }
  return builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, nativeSource,
                                nativeIntermediate, nativeSink);
}

// The balance (once for each initialisation that succeeded, on its own thread) is kept by the
// caller: ComApartment.
HResult DirectShowFramework::initializeThread() {
  return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void DirectShowFramework::uninitializeThread() {
  CoUninitialize();
}

HResult DirectShowFramework::createDeviceEnumerator(std::unique_ptr<DeviceEnumerator>& enumerator) {
  ComRef<ICreateDevEnum> devices;
  const HRESULT result = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_ICreateDevEnum, devices.putVoid());
  if (FAILED(result)) return result;
  if (!devices) return E_FAIL;
  enumerator = std::make_unique<DirectShowDeviceEnumerator>(std::move(devices),
                                                            CLSID_VideoInputDeviceCategory);
  return result;
}

HResult DirectShowFramework::createFilterGraph(std::unique_ptr<FilterGraph>& graph) {
  return createInto<IGraphBuilder, DirectShowFilterGraph>(CLSID_FilterGraph, kGraphContext,
                                                          IID_IGraphBuilder, graph);
}

HResult DirectShowFramework::createCaptureGraphBuilder(
    std::unique_ptr<CaptureGraphBuilder>& builder) {
  return createInto<ICaptureGraphBuilder2, DirectShowCaptureGraphBuilder>(
      CLSID_CaptureGraphBuilder2, kGraphContext, IID_ICaptureGraphBuilder2, builder);
}

HResult DirectShowFramework::createSampleGrabber(std::unique_ptr<Filter>& grabberFilter) {
  return createInto<IBaseFilter, DirectShowFilter>(CLSID_SampleGrabber, CLSCTX_INPROC_SERVER,
                                                   IID_IBaseFilter, grabberFilter);
}

HResult DirectShowFramework::createNullRenderer(std::unique_ptr<Filter>& renderer) {
  return createInto<IBaseFilter, DirectShowFilter>(CLSID_NullRenderer, CLSCTX_INPROC_SERVER,
                                                   IID_IBaseFilter, renderer);
}

int DirectShowFramework::screenBitsPerPixel() {
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return 0;
  const int bits = GetDeviceCaps(screen, BITSPIXEL);
  ReleaseDC(nullptr, screen);
  return bits;
}

}  // namespace vistrel::camera
