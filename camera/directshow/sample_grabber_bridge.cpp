#include "camera/directshow/sample_grabber_bridge.h"

namespace vistrel::camera {

HRESULT SampleGrabberBridge::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_ISampleGrabberCB) {
    *object = static_cast<ISampleGrabberCB*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG SampleGrabberBridge::AddRef() {
  return ++references_;
}

ULONG SampleGrabberBridge::Release() {
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT SampleGrabberBridge::SampleCB(double sampleTime, IMediaSample* sample) {
  SampleGrabberCallbackInterface* target = target_.load();
  if (target == nullptr) return E_NOTIMPL;
  return target->sampleCB(sampleTime, sample);
}

// Runs on the streaming thread, inside the grabber: nothing may propagate out of here.
HRESULT SampleGrabberBridge::BufferCB(double sampleTime, BYTE* buffer, LONG bufferLength) {
  SampleGrabberCallbackInterface* target = target_.load();
  if (target == nullptr) return S_OK;
  try {
    return target->bufferCB(sampleTime, buffer, bufferLength);
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace vistrel::camera
