// The COM face of the camera's Sample Grabber callback: a real ISampleGrabberCB whose BufferCB
// and SampleCB forward to the camera's callback object.
#pragma once

#include <atomic>

#include "camera/directshow/capture_framework.h"
#include "camera/directshow/directshow_sdk.h"

namespace vistrel::camera {

class SampleGrabberBridge final : public ISampleGrabberCB {
 public:
  // Starts with one reference, owned by the caller.
  explicit SampleGrabberBridge(SampleGrabberCallbackInterface* target) : target_(target) {}

  // After this no call reaches the target, even if the grabber still holds the bridge.
  void detach() { target_.store(nullptr); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE SampleCB(double sampleTime, IMediaSample* sample) override;
  HRESULT STDMETHODCALLTYPE BufferCB(double sampleTime, BYTE* buffer, LONG bufferLength) override;

 private:
  ~SampleGrabberBridge() = default;  // only through Release

  std::atomic<ULONG> references_{1};
  std::atomic<SampleGrabberCallbackInterface*> target_;
};

}  // namespace vistrel::camera
