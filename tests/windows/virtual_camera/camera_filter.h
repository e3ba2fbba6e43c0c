// The virtual camera's COM objects: the source filter, its one capture pin, and the enumerators
// they hand out. The pin lives inside the filter and shares its reference count, so a reference
// on the pin keeps the filter alive (and the other way round).
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include <dshow.h>

#include "virtual_camera/catalogue.h"
#include "virtual_camera/virtual_camera.h"

namespace vistrel::virtual_camera {

const CLSID& classIdOf(int kind);

// The module's objects (for DllCanUnloadNow) and each camera's report.
void objectCreated(int kind);
void objectDestroyed(int kind);
LONG objectsAlive();
VirtualCameraReport reportOf(int kind);
std::mutex& reportMutex();
VirtualCameraReport& reportStorage(int kind);
template <typename Change>
void updateReport(int kind, Change change) {
  std::lock_guard<std::mutex> lock(reportMutex());
  change(reportStorage(kind));
}

class CameraFilter;

class CapturePin final : public IPin, public IAMStreamConfig, public IKsPropertySet {
 public:
  CapturePin(CameraFilter& filter, int kind);
  ~CapturePin();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE Connect(IPin* receiver, const AM_MEDIA_TYPE* wanted) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override;
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EndOfStream() override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE BeginFlush() override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE EndFlush() override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override {
    return E_UNEXPECTED;
  }

  HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE** type) override;
  HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int* count, int* size) override;
  HRESULT STDMETHODCALLTYPE GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;

  HRESULT STDMETHODCALLTYPE Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override {
    return E_PROP_ID_UNSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD size,
                                DWORD* returned) override;
  HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

  // State changes, called by the filter under its state lock.
  HRESULT activate();     // stopped -> paused: commits the allocator
  void deactivate();      // -> stopped: decommits it
  void startStreaming();  // -> running
  void pauseStreaming();  // running -> paused: the push thread ends by itself
  void stopStreaming();   // -> stopped; joins the push thread

 private:
  HRESULT negotiateAllocator(IPin* receiver, const Format& format);
  void releaseConnection();
  void push();
  void joinThread();
  bool offers(const Format& format, Format* entry) const;

  CameraFilter& filter_;
  const int kind_;
  const std::vector<Format> catalogue_;
  std::mutex mutex_;  // the connection and the chosen format
  std::optional<Format> chosen_;
  IPin* receiver_ = nullptr;
  IMemInputPin* input_ = nullptr;
  IMemAllocator* allocator_ = nullptr;
  AM_MEDIA_TYPE connectedType_{};
  Format connectedFormat_{};
  HANDLE stopEvent_ = nullptr;
  HANDLE thread_ = nullptr;  // the push thread
};

class CameraFilter final : public IBaseFilter, public IAMFilterMiscFlags {
 public:
  explicit CameraFilter(int kind);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
  HRESULT STDMETHODCALLTYPE GetState(DWORD timeout, FILTER_STATE* state) override;
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

  ULONG STDMETHODCALLTYPE GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

  bool stopped();
  // EC_DEVICE_LOST to the graph, as a capture device that was unplugged reports it.
  void notifyDeviceLost();
  IPin* pin() { return &pin_; }

 private:
  ~CameraFilter();

  std::atomic<ULONG> references_{1};
  const int kind_;
  CapturePin pin_;
  std::mutex stateMutex_;
  FILTER_STATE state_ = State_Stopped;
  std::atomic<IFilterGraph*> graph_{nullptr};  // not counted: the graph holds the filter
  IReferenceClock* clock_ = nullptr;
  WCHAR name_[MAX_FILTER_NAME] = {};
};

// The media types of a catalogue, as a pin enumerates them.
HRESULT createMediaTypeEnumerator(int kind, IUnknown* owner, IEnumMediaTypes** types);

}  // namespace vistrel::virtual_camera
