// Filters, their pins and media types, the Sample Grabber and the capture pin's stream config.
#include "camera/directshow/directshow_objects.h"
#include "camera/directshow/media_type_conversion.h"
#include "camera/directshow/sample_grabber_bridge.h"

namespace vistrel::camera {

HResult DirectShowMediaTypeEnumerator::next(MediaType& type) {
  AM_MEDIA_TYPE* native = nullptr;
  const HRESULT result = types_->Next(1, &native, nullptr);
  if (result != S_OK) {
    deleteNativeMediaType(native);
    return FAILED(result) ? result : S_FALSE;
  }
  if (native == nullptr) return E_FAIL;
  type = fromNativeMediaType(native);  // freed when the last copy of `type` goes
  return S_OK;
}

HResult DirectShowPin::enumMediaTypes(std::unique_ptr<MediaTypeEnumerator>& types) {
  ComRef<IEnumMediaTypes> native;
  const HRESULT result = pin_->EnumMediaTypes(native.put());
  if (FAILED(result)) return result;
  if (!native) return E_FAIL;
  types = std::make_unique<DirectShowMediaTypeEnumerator>(std::move(native));
  return result;
}

HResult DirectShowFilter::enumPins(std::vector<std::unique_ptr<Pin>>& pins) {
  pins.clear();
  ComRef<IEnumPins> enumerator;
  const HRESULT result = filter_->EnumPins(enumerator.put());
  if (FAILED(result)) return result;
  if (!enumerator) return E_FAIL;
  for (;;) {
    ComRef<IPin> pin;
    if (enumerator->Next(1, pin.put(), nullptr) != S_OK || !pin) break;
    pins.push_back(std::make_unique<DirectShowPin>(std::move(pin)));
  }
  return S_OK;
}

HResult DirectShowFilter::querySampleGrabber(std::unique_ptr<SampleGrabber>& grabber) {
  ComRef<ISampleGrabber> native;
  const HRESULT result = filter_->QueryInterface(IID_ISampleGrabber, native.putVoid());
  if (FAILED(result)) return result;
  if (!native) return E_NOINTERFACE;
  grabber = std::make_unique<DirectShowSampleGrabber>(std::move(native));
  return result;
}

DirectShowSampleGrabber::~DirectShowSampleGrabber() {
  // The graph may keep the grabber filter alive a little longer; it must not call back.
  if (bridge_ != nullptr) grabber_->SetCallback(nullptr, 0);
  dropBridge();
}

void DirectShowSampleGrabber::dropBridge() {
  if (bridge_ == nullptr) return;
  bridge_->detach();
  bridge_->Release();
  bridge_ = nullptr;
}

HResult DirectShowSampleGrabber::setMediaType(const MediaType& type) {
  AM_MEDIA_TYPE native = toNativeMediaType(type);
  const HRESULT result = grabber_->SetMediaType(&native);
  freeNativeMediaType(native);
  return result;
}

HResult DirectShowSampleGrabber::setOneShot(bool oneShot) {
  return grabber_->SetOneShot(oneShot ? TRUE : FALSE);
}

HResult DirectShowSampleGrabber::setBufferSamples(bool bufferSamples) {
  return grabber_->SetBufferSamples(bufferSamples ? TRUE : FALSE);
}

HResult DirectShowSampleGrabber::setCallback(SampleGrabberCallbackInterface* callback, int which) {
  SampleGrabberBridge* bridge = callback != nullptr ? new SampleGrabberBridge(callback) : nullptr;
  const HRESULT result = grabber_->SetCallback(bridge, which);  // the grabber takes its own ref
  dropBridge();
  bridge_ = bridge;
  return result;
}

HResult DirectShowStreamConfig::getFormat(MediaType& type) {
  AM_MEDIA_TYPE* native = nullptr;
  const HRESULT result = config_->GetFormat(&native);
  if (FAILED(result)) {
    deleteNativeMediaType(native);
    return result;
  }
  if (native == nullptr) return E_FAIL;
  type = fromNativeMediaType(native);
  return result;
}

HResult DirectShowStreamConfig::setFormat(const MediaType& type) {
  AM_MEDIA_TYPE native = toNativeMediaType(type);
  const HRESULT result = config_->SetFormat(&native);
  freeNativeMediaType(native);
  return result;
}

}  // namespace vistrel::camera
