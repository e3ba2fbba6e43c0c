// The source filter and the enumerators of its pin and of the pin's media types.
#include <cstring>

#include <evcode.h>

#include "virtual_camera/camera_filter.h"

namespace vistrel::virtual_camera {

namespace {

// A reference-counted enumerator of `Item`s that keeps its owner (the filter) alive. `Derived`
// hands out the item at a position (false: out of memory) and copies itself.
template <typename Interface, typename Item, typename Derived>
class Enumerator : public Interface {
 public:
  Enumerator(int kind, IUnknown* owner) : kind_(kind), owner_(owner) {
    owner_->AddRef();
    objectCreated(kind_);
  }
  virtual ~Enumerator() {
    owner_->Release();
    objectDestroyed(kind_);
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(Interface))) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Next(ULONG count, Item* items, ULONG* fetched) override {
    if (items == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
    ULONG given = 0;
    for (; given < count && position_ < size(); ++given, ++position_) {
      if (!static_cast<Derived*>(this)->itemAt(position_, items[given])) break;
    }
    if (fetched != nullptr) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    const ULONG left = size() - position_;
    position_ += count < left ? count : left;
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(Interface** copy) override {
    if (copy == nullptr) return E_POINTER;
    Derived* clone = static_cast<Derived*>(this)->copy();
    clone->position_ = position_;
    *copy = clone;
    return S_OK;
  }

 protected:
  virtual ULONG size() const = 0;
  const int kind_;
  IUnknown* const owner_;
  ULONG position_ = 0;

 private:
  std::atomic<ULONG> references_{1};
};

class PinEnumerator final : public Enumerator<IEnumPins, IPin*, PinEnumerator> {
 public:
  PinEnumerator(int kind, CameraFilter& filter) : Enumerator(kind, filter.pin()), filter_(filter) {}
  bool itemAt(ULONG, IPin*& pin) {
    pin = filter_.pin();
    pin->AddRef();
    return true;
  }
  PinEnumerator* copy() const { return new PinEnumerator(kind_, filter_); }

 private:
  ULONG size() const override { return 1; }
  CameraFilter& filter_;
};

class MediaTypeEnumerator final
    : public Enumerator<IEnumMediaTypes, AM_MEDIA_TYPE*, MediaTypeEnumerator> {
 public:
  MediaTypeEnumerator(int kind, IUnknown* owner)
      : Enumerator(kind, owner), catalogue_(catalogueOf(kind)) {}
  bool itemAt(ULONG position, AM_MEDIA_TYPE*& type) {
    type = newMediaType(catalogue_[position]);
    return type != nullptr;
  }
  MediaTypeEnumerator* copy() const { return new MediaTypeEnumerator(kind_, owner_); }

 private:
  ULONG size() const override { return static_cast<ULONG>(catalogue_.size()); }
  const std::vector<Format> catalogue_;
};

}  // namespace

HRESULT createMediaTypeEnumerator(int kind, IUnknown* owner, IEnumMediaTypes** types) {
  if (types == nullptr) return E_POINTER;
  *types = new MediaTypeEnumerator(kind, owner);
  return S_OK;
}

CameraFilter::CameraFilter(int kind) : kind_(kind), pin_(*this, kind) {
  objectCreated(kind_);
  updateReport(kind_, [](VirtualCameraReport& report) { ++report.filtersCreated; });
}

CameraFilter::~CameraFilter() {
  Stop();
  if (clock_ != nullptr) clock_->Release();
  objectDestroyed(kind_);
}

HRESULT CameraFilter::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPersist) ||
      IsEqualIID(iid, IID_IMediaFilter) || IsEqualIID(iid, IID_IBaseFilter)) {
    *object = static_cast<IBaseFilter*>(this);
  } else if (IsEqualIID(iid, IID_IAMFilterMiscFlags)) {
    *object = static_cast<IAMFilterMiscFlags*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG CameraFilter::AddRef() {
  return ++references_;
}

ULONG CameraFilter::Release() {
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT CameraFilter::GetClassID(CLSID* id) {
  if (id == nullptr) return E_POINTER;
  *id = classIdOf(kind_);
  return S_OK;
}

HRESULT CameraFilter::Stop() {
  std::lock_guard<std::mutex> lock(stateMutex_);
  if (state_ != State_Stopped) {
    pin_.stopStreaming();
    pin_.deactivate();
    updateReport(kind_, [](VirtualCameraReport& report) { ++report.stops; });
  }
  state_ = State_Stopped;
  return S_OK;
}

HRESULT CameraFilter::Pause() {
  std::lock_guard<std::mutex> lock(stateMutex_);
  if (state_ == State_Stopped) {
    const HRESULT result = pin_.activate();
    if (FAILED(result)) return result;
  } else if (state_ == State_Running) {
    pin_.pauseStreaming();  // a live source delivers nothing while paused
  }
  state_ = State_Paused;
  return S_OK;
}

HRESULT CameraFilter::Run(REFERENCE_TIME) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  if (state_ == State_Stopped) {
    const HRESULT result = pin_.activate();
    if (FAILED(result)) return result;
  }
  if (state_ != State_Running) {
    pin_.startStreaming();
    updateReport(kind_, [](VirtualCameraReport& report) { ++report.runs; });
  }
  state_ = State_Running;
  return S_OK;
}

HRESULT CameraFilter::GetState(DWORD, FILTER_STATE* state) {
  if (state == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(stateMutex_);
  *state = state_;
  return state_ == State_Paused ? VFW_S_CANT_CUE : S_OK;  // a live source cannot cue
}

bool CameraFilter::stopped() {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return state_ == State_Stopped;
}

HRESULT CameraFilter::SetSyncSource(IReferenceClock* clock) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  if (clock != nullptr) clock->AddRef();
  if (clock_ != nullptr) clock_->Release();
  clock_ = clock;
  return S_OK;
}

HRESULT CameraFilter::GetSyncSource(IReferenceClock** clock) {
  if (clock == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(stateMutex_);
  *clock = clock_;
  if (clock_ != nullptr) clock_->AddRef();
  return S_OK;
}

HRESULT CameraFilter::EnumPins(IEnumPins** pins) {
  if (pins == nullptr) return E_POINTER;
  *pins = new PinEnumerator(kind_, *this);
  return S_OK;
}

HRESULT CameraFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (id == nullptr || pin == nullptr) return E_POINTER;
  if (std::wcscmp(id, L"Capture") != 0) {
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
  }
  *pin = &pin_;
  pin_.AddRef();
  return S_OK;
}

HRESULT CameraFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (info == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(stateMutex_);
  std::memcpy(info->achName, name_, sizeof name_);
  info->pGraph = graph_.load();
  if (info->pGraph != nullptr) info->pGraph->AddRef();
  return S_OK;
}

HRESULT CameraFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  graph_ = graph;
  name_[0] = L'\0';
  for (int i = 0; name != nullptr && i < MAX_FILTER_NAME - 1 && name[i] != L'\0'; ++i) {
    name_[i] = name[i];
    name_[i + 1] = L'\0';
  }
  return S_OK;
}

void CameraFilter::notifyDeviceLost() {
  // On the push thread, which Stop waits for with the state lock held: no lock here. The graph
  // stops the filter before it leaves the graph, so the pointer stays good meanwhile.
  IFilterGraph* graph = graph_.load();
  if (graph == nullptr) return;
  graph->AddRef();
  IMediaEventSink* events = nullptr;
  if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&events)))) {
    events->Notify(EC_DEVICE_LOST, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)), 0);
    events->Release();
    updateReport(kind_, [](VirtualCameraReport& report) { ++report.lostSignalled; });
  }
  graph->Release();
}

}  // namespace vistrel::virtual_camera
