// The capture pin: connection and allocator, IAMStreamConfig, the pin category, and the thread
// that pushes the sample clip downstream at the rate set.
#include <chrono>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "camera/sample/sample_clip.h"
#include "camera/sample/sample_portrait.h"
#include "virtual_camera/camera_filter.h"

namespace vistrel::virtual_camera {

namespace {

constexpr wchar_t kPinName[] = L"Capture";

bool sameFormat(const Format& a, const Format& b) {
  return IsEqualGUID(a.subtype, b.subtype) && a.width == b.width && a.height == b.height;
}

// A partial type from the graph: null GUIDs match anything.
bool fits(const AM_MEDIA_TYPE* wanted, const AM_MEDIA_TYPE& type) {
  if (wanted == nullptr) return true;
  const auto fitsGuid = [](const GUID& want, const GUID& have) {
    return IsEqualGUID(want, GUID_NULL) || IsEqualGUID(want, have);
  };
  return fitsGuid(wanted->majortype, type.majortype) && fitsGuid(wanted->subtype, type.subtype) &&
         fitsGuid(wanted->formattype, type.formattype);
}

}  // namespace

CapturePin::CapturePin(CameraFilter& filter, int kind)
    : filter_(filter), kind_(kind), catalogue_(catalogueOf(kind)) {
  stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

CapturePin::~CapturePin() {
  stopStreaming();
  releaseConnection();
  if (stopEvent_ != nullptr) CloseHandle(stopEvent_);
}

HRESULT CapturePin::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPin)) {
    *object = static_cast<IPin*>(this);
  } else if (IsEqualIID(iid, IID_IAMStreamConfig)) {
    *object = static_cast<IAMStreamConfig*>(this);
  } else if (IsEqualIID(iid, IID_IKsPropertySet)) {
    *object = static_cast<IKsPropertySet*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG CapturePin::AddRef() {
  return filter_.AddRef();
}

ULONG CapturePin::Release() {
  return filter_.Release();
}

bool CapturePin::offers(const Format& format, Format* entry) const {
  for (const Format& offered : catalogue_) {
    if (!sameFormat(offered, format)) continue;
    if (entry != nullptr) *entry = offered;
    return true;
  }
  return false;
}

HRESULT CapturePin::Connect(IPin* receiver, const AM_MEDIA_TYPE* wanted) {
  if (receiver == nullptr) return E_POINTER;
  if (!filter_.stopped()) return VFW_E_NOT_STOPPED;
  std::lock_guard<std::mutex> lock(mutex_);
  if (receiver_ != nullptr) return VFW_E_ALREADY_CONNECTED;
  // Once a format is set, the pin connects with that one only, as capture pins do.
  const std::vector<Format> candidates =
      chosen_ ? std::vector<Format>{*chosen_} : std::vector<Format>(catalogue_);
  for (const Format& candidate : candidates) {
    if (IsEqualGUID(candidate.subtype, MEDIASUBTYPE_MJPG)) continue;  // cannot paint JPEG
    AM_MEDIA_TYPE type = mediaTypeOf(candidate);
    if (fits(wanted, type) && SUCCEEDED(receiver->ReceiveConnection(this, &type))) {
      if (SUCCEEDED(negotiateAllocator(receiver, candidate))) {
        receiver_ = receiver;
        receiver_->AddRef();
        connectedType_ = type;
        connectedFormat_ = candidate;
        updateReport(kind_, [&candidate](VirtualCameraReport& report) {
          subtypeName(candidate.subtype, report.subtype);
          report.width = candidate.width;
          report.height = candidate.height;
          report.interval = candidate.interval;
        });
        return S_OK;
      }
      receiver->Disconnect();
    }
    freeMediaType(type);
  }
  return VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT CapturePin::negotiateAllocator(IPin* receiver, const Format& format) {
  IMemInputPin* input = nullptr;
  HRESULT result = receiver->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input));
  if (FAILED(result)) return result;
  ALLOCATOR_PROPERTIES wanted{};
  input->GetAllocatorRequirements(&wanted);
  IMemAllocator* allocator = nullptr;
  if (FAILED(input->GetAllocator(&allocator))) {
    result = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IMemAllocator, reinterpret_cast<void**>(&allocator));
    if (FAILED(result)) {
      input->Release();
      return result;
    }
  }
  ALLOCATOR_PROPERTIES properties{};
  properties.cBuffers = wanted.cBuffers > 3 ? wanted.cBuffers : 3;
  properties.cbBuffer = static_cast<LONG>(frameBytes(format));
  properties.cbAlign = wanted.cbAlign > 1 ? wanted.cbAlign : 1;
  properties.cbPrefix = wanted.cbPrefix;
  ALLOCATOR_PROPERTIES actual{};
  result = allocator->SetProperties(&properties, &actual);
  if (SUCCEEDED(result) && actual.cbBuffer < properties.cbBuffer) result = E_FAIL;
  if (SUCCEEDED(result)) result = input->NotifyAllocator(allocator, FALSE);
  if (FAILED(result)) {
    allocator->Release();
    input->Release();
    return result;
  }
  input_ = input;
  allocator_ = allocator;
  return S_OK;
}

void CapturePin::releaseConnection() {
  if (allocator_ != nullptr) allocator_->Release();
  if (input_ != nullptr) input_->Release();
  if (receiver_ != nullptr) receiver_->Release();
  allocator_ = nullptr;
  input_ = nullptr;
  receiver_ = nullptr;
  freeMediaType(connectedType_);
}

HRESULT CapturePin::ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) {
  return E_UNEXPECTED;  // an output pin
}

HRESULT CapturePin::Disconnect() {
  if (!filter_.stopped()) return VFW_E_NOT_STOPPED;
  std::lock_guard<std::mutex> lock(mutex_);
  if (receiver_ == nullptr) return S_FALSE;
  releaseConnection();
  return S_OK;
}

HRESULT CapturePin::ConnectedTo(IPin** pin) {
  if (pin == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(mutex_);
  *pin = receiver_;
  if (receiver_ == nullptr) return VFW_E_NOT_CONNECTED;
  receiver_->AddRef();
  return S_OK;
}

HRESULT CapturePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(mutex_);
  if (receiver_ == nullptr) {
    std::memset(type, 0, sizeof *type);
    return VFW_E_NOT_CONNECTED;
  }
  return copyMediaType(*type, connectedType_) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CapturePin::QueryPinInfo(PIN_INFO* info) {
  if (info == nullptr) return E_POINTER;
  info->pFilter = static_cast<IBaseFilter*>(&filter_);
  info->pFilter->AddRef();
  info->dir = PINDIR_OUTPUT;
  std::memcpy(info->achName, kPinName, sizeof kPinName);
  return S_OK;
}

HRESULT CapturePin::QueryDirection(PIN_DIRECTION* direction) {
  if (direction == nullptr) return E_POINTER;
  *direction = PINDIR_OUTPUT;
  return S_OK;
}

HRESULT CapturePin::QueryId(LPWSTR* id) {
  if (id == nullptr) return E_POINTER;
  *id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof kPinName));
  if (*id == nullptr) return E_OUTOFMEMORY;
  std::memcpy(*id, kPinName, sizeof kPinName);
  return S_OK;
}

HRESULT CapturePin::QueryAccept(const AM_MEDIA_TYPE* type) {
  Format format{};
  if (type == nullptr) return E_POINTER;
  return formatOf(*type, format) && offers(format, nullptr) ? S_OK : S_FALSE;
}

HRESULT CapturePin::EnumMediaTypes(IEnumMediaTypes** types) {
  return createMediaTypeEnumerator(kind_, static_cast<IPin*>(this), types);
}

HRESULT CapturePin::SetFormat(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  Format format{};
  Format entry{};
  const bool usable = formatOf(*type, format) && offers(format, &entry) &&
                      (format.interval == 0 || (format.interval >= kShortestInterval &&
                                                format.interval <= kLongestInterval));
  if (!usable) {
    updateReport(kind_, [](VirtualCameraReport& report) { ++report.refusedFormats; });
    return VFW_E_INVALIDMEDIATYPE;
  }
  if (format.interval != 0) entry.interval = format.interval;
  std::lock_guard<std::mutex> lock(mutex_);
  if (receiver_ != nullptr) return VFW_E_ALREADY_CONNECTED;  // takes effect on a new connection
  chosen_ = entry;
  updateReport(kind_, [](VirtualCameraReport& report) { ++report.setFormatCalls; });
  return S_OK;
}

HRESULT CapturePin::GetFormat(AM_MEDIA_TYPE** type) {
  if (type == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(mutex_);
  const Format& current =
      receiver_ != nullptr ? connectedFormat_ : (chosen_ ? *chosen_ : catalogue_.front());
  *type = newMediaType(current);
  return *type != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CapturePin::GetNumberOfCapabilities(int* count, int* size) {
  if (count == nullptr || size == nullptr) return E_POINTER;
  *count = static_cast<int>(catalogue_.size());
  *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  return S_OK;
}

HRESULT CapturePin::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) {
  if (type == nullptr || caps == nullptr) return E_POINTER;
  if (index < 0 || static_cast<size_t>(index) >= catalogue_.size()) return S_FALSE;
  const Format& format = catalogue_[static_cast<size_t>(index)];
  *type = newMediaType(format);
  if (*type == nullptr) return E_OUTOFMEMORY;
  VIDEO_STREAM_CONFIG_CAPS config{};
  config.guid = FORMAT_VideoInfo;
  config.InputSize = {format.width, format.height};
  config.MinCroppingSize = config.MaxCroppingSize = config.InputSize;
  config.MinOutputSize = config.MaxOutputSize = config.InputSize;
  config.CropGranularityX = config.CropGranularityY = 1;
  config.OutputGranularityX = config.OutputGranularityY = 1;
  config.MinFrameInterval = kShortestInterval;
  config.MaxFrameInterval = kLongestInterval;
  const LONG bits = static_cast<LONG>(frameBytes(format) * 8);
  config.MinBitsPerSecond = bits;
  config.MaxBitsPerSecond = bits * 60;
  std::memcpy(caps, &config, sizeof config);
  return S_OK;
}

HRESULT CapturePin::Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD size,
                        DWORD* returned) {
  if (!IsEqualGUID(set, AMPROPSETID_Pin)) return E_PROP_SET_UNSUPPORTED;
  if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
  if (returned != nullptr) *returned = sizeof(GUID);
  if (data == nullptr) return returned != nullptr ? S_OK : E_POINTER;
  if (size < sizeof(GUID)) return E_UNEXPECTED;
  *static_cast<GUID*>(data) = PIN_CATEGORY_CAPTURE;
  return S_OK;
}

HRESULT CapturePin::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
  if (!IsEqualGUID(set, AMPROPSETID_Pin)) return E_PROP_SET_UNSUPPORTED;
  if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
  if (support != nullptr) *support = KSPROPERTY_SUPPORT_GET;
  return S_OK;
}

HRESULT CapturePin::activate() {
  std::lock_guard<std::mutex> lock(mutex_);
  return allocator_ != nullptr ? allocator_->Commit() : S_OK;
}

void CapturePin::deactivate() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (allocator_ != nullptr) allocator_->Decommit();
}

void CapturePin::startStreaming() {
  if (input_ == nullptr) return;
  joinThread();  // told to end when the filter paused
  ResetEvent(stopEvent_);
  updateReport(kind_, [](VirtualCameraReport& report) { report.streaming = 1; });
  // A Windows thread, not std::thread: at process exit the graph is stopped after the process
  // ended this thread, and only a thread handle is signalled then.
  thread_ = CreateThread(
      nullptr, 0,
      [](void* pin) -> DWORD {
        static_cast<CapturePin*>(pin)->push();
        return 0;
      },
      this, 0, nullptr);
}

void CapturePin::joinThread() {
  if (thread_ == nullptr) return;
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
}

void CapturePin::pauseStreaming() {
  // Not waited for: a paused renderer holds the thread's last sample in Receive until the graph
  // runs or stops, and the graph pauses its renderers first.
  SetEvent(stopEvent_);
}

void CapturePin::stopStreaming() {
  if (thread_ == nullptr) return;
  SetEvent(stopEvent_);
  // A GetBuffer waiting for a free sample returns once the allocator is decommitted.
  if (allocator_ != nullptr) allocator_->Decommit();
  joinThread();
  updateReport(kind_, [](VirtualCameraReport& report) { report.streaming = 0; });
}

void CapturePin::push() {
  // Render at the connected size from the clip, as the library's sample camera does.
  const cv::Mat portrait = vistrel::camera::sample::samplePortrait();
  const vistrel::camera::sample::SampleClip clip(portrait);
  const Format format = connectedFormat_;
  const REFERENCE_TIME interval = format.interval;
  const cv::Size size(format.width, std::abs(format.height));
  const auto started = std::chrono::steady_clock::now();
  cv::Mat scaled;
  for (long n = 0;; ++n) {
    if (kind_ == VIRTUAL_CAMERA_LOST && n == VIRTUAL_CAMERA_LOST_AFTER) {
      filter_.notifyDeviceLost();
      return;  // unplugged: nothing more comes
    }
    const auto due = started + std::chrono::microseconds(n * interval / 10);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
        due - std::chrono::steady_clock::now());
    if (WaitForSingleObject(stopEvent_, wait.count() > 0 ? static_cast<DWORD>(wait.count()) : 0) ==
        WAIT_OBJECT_0) {
      return;
    }
    IMediaSample* sample = nullptr;
    if (FAILED(allocator_->GetBuffer(&sample, nullptr, nullptr, 0))) return;  // decommitted
    BYTE* data = nullptr;
    const std::uint32_t bytes = frameBytes(format);
    if (SUCCEEDED(sample->GetPointer(&data)) && sample->GetSize() >= static_cast<LONG>(bytes)) {
      const cv::Mat picture =
          clip.frame(static_cast<int>(n % vistrel::camera::sample::kSampleFrames)).image;
      const cv::Mat* bgr = &picture;
      if (picture.size() != size) {
        cv::resize(picture, scaled, size);
        bgr = &scaled;
      }
      paint(*bgr, format, data);
      REFERENCE_TIME start = n * interval;
      REFERENCE_TIME end = start + interval;
      sample->SetTime(&start, &end);
      sample->SetActualDataLength(static_cast<LONG>(bytes));
      sample->SetSyncPoint(TRUE);
      sample->SetDiscontinuity(n == 0 ? TRUE : FALSE);
      const HRESULT received = input_->Receive(sample);
      updateReport(kind_, [received](VirtualCameraReport& report) {
        ++report.samplesDelivered;
        if (received != S_OK) ++report.receiveRejected;
        report.lastReceiveThread = GetCurrentThreadId();
      });
      if (FAILED(received)) {
        sample->Release();
        return;
      }
    }
    sample->Release();
  }
}

}  // namespace vistrel::virtual_camera
