// The few DirectShow/COM operations the DirectShow backend needs, as plain C++ objects.
// DirectShow maps onto them one call per method (directshow_objects.h); a fake stands in for it
// in the Linux tests. Every operation returns an HRESULT-style code so that any step can fail
// (and be made to fail in tests).
//
// Ownership: each object is owned by a std::unique_ptr; destroying it is the COM Release. An
// object never depends on the one that created it staying alive (like COM references).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vistrel::camera {

// HRESULT-like: negative fails, 0 is S_OK, 1 is S_FALSE (success, "nothing there").
using HResult = std::int32_t;
constexpr HResult kOk = 0;
constexpr HResult kFalse = 1;
constexpr HResult kNotImplemented = static_cast<HResult>(0x80004001u);   // E_NOTIMPL
constexpr HResult kNoInterface = static_cast<HResult>(0x80004002u);      // E_NOINTERFACE
constexpr HResult kPointer = static_cast<HResult>(0x80004003u);          // E_POINTER
constexpr HResult kFail = static_cast<HResult>(0x80004005u);             // E_FAIL
constexpr HResult kOutOfMemory = static_cast<HResult>(0x8007000Eu);      // E_OUTOFMEMORY
constexpr HResult kInvalidArgument = static_cast<HResult>(0x80070057u);  // E_INVALIDARG
constexpr HResult kCannotConnect = static_cast<HResult>(0x80040217u);    // VFW_E_CANNOT_CONNECT
constexpr HResult kNoAcceptableTypes =
    static_cast<HResult>(0x8004022Au);  // VFW_E_NO_ACCEPTABLE_TYPES
// RPC_E_CHANGED_MODE: the thread is already in another kind of COM apartment.
constexpr HResult kChangedMode = static_cast<HResult>(0x80010106u);
inline bool failed(HResult result) {
  return result < 0;
}

// Same layout and meaning as the Windows GUID.
struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::uint8_t data4[8] = {};
};
bool operator==(const Guid& a, const Guid& b);
inline bool operator!=(const Guid& a, const Guid& b) {
  return !(a == b);
}

// The GUID of a FOURCC-based subtype: {fourcc-0000-0010-8000-00AA00389B71}.
Guid fourccSubtype(std::uint32_t fourcc);

namespace guids {
extern const Guid kMediaTypeVideo;      // MEDIATYPE_Video
extern const Guid kFormatVideoInfo;     // FORMAT_VideoInfo
extern const Guid kFormatVideoInfo2;    // FORMAT_VideoInfo2
extern const Guid kSubtypeRgb1;         // MEDIASUBTYPE_RGB1
extern const Guid kSubtypeRgb4;         // MEDIASUBTYPE_RGB4
extern const Guid kSubtypeRgb8;         // MEDIASUBTYPE_RGB8
extern const Guid kSubtypeRgb565;       // MEDIASUBTYPE_RGB565
extern const Guid kSubtypeRgb555;       // MEDIASUBTYPE_RGB555
extern const Guid kSubtypeRgb24;        // MEDIASUBTYPE_RGB24
extern const Guid kSubtypeRgb32;        // MEDIASUBTYPE_RGB32
extern const Guid kSubtypeArgb32;       // MEDIASUBTYPE_ARGB32
extern const Guid kIidUnknown;          // IID_IUnknown
extern const Guid kIidSampleGrabberCB;  // IID_ISampleGrabberCB
}  // namespace guids

// sizeof(VIDEOINFOHEADER): the smallest format block the catalogue accepts.
constexpr std::uint32_t kVideoInfoHeaderSize = 88;

// An AM_MEDIA_TYPE reduced to what the camera reads and writes. `native` is the framework's own
// full media type (DirectShow keeps the AM_MEDIA_TYPE here), so a type read with GetFormat and
// handed back to SetFormat keeps every field the camera does not touch.
struct MediaType {
  Guid majorType;
  Guid subtype;
  Guid formatType;
  std::uint32_t formatSize = 0;  // cbFormat
  bool hasFormatBlock = false;   // pbFormat != NULL
  // VIDEOINFOHEADER fields; meaningful when formatType is FORMAT_VideoInfo and the block is there.
  std::int32_t width = 0;            // bmiHeader.biWidth
  std::int32_t height = 0;           // bmiHeader.biHeight
  std::int64_t avgTimePerFrame = 0;  // 100 ns units
  std::shared_ptr<void> native;
};

// IEnumMediaTypes
class MediaTypeEnumerator {
 public:
  virtual ~MediaTypeEnumerator() = default;
  // kOk with `type` filled, or kFalse when there are no more.
  virtual HResult next(MediaType& type) = 0;
};

// IPin
class Pin {
 public:
  virtual ~Pin() = default;
  virtual HResult enumMediaTypes(std::unique_ptr<MediaTypeEnumerator>& types) = 0;
};

class SampleGrabber;

// IBaseFilter: the capture filter, the Sample Grabber filter or the null renderer.
class Filter {
 public:
  virtual ~Filter() = default;
  // IBaseFilter::EnumPins + IEnumPins::Next until it stops giving S_OK.
  virtual HResult enumPins(std::vector<std::unique_ptr<Pin>>& pins) = 0;
  // QueryInterface(IID_ISampleGrabber); kNoInterface on anything but the grabber filter.
  virtual HResult querySampleGrabber(std::unique_ptr<SampleGrabber>& grabber) = 0;
};

// IPropertyBag of a device moniker.
class PropertyBag {
 public:
  virtual ~PropertyBag() = default;
  // Read(L"FriendlyName") as a VT_BSTR: kOk with the UTF-16 text, anything else means no name.
  virtual HResult readFriendlyName(std::u16string& name) = 0;
};

// IMoniker of one video input device.
class Moniker {
 public:
  virtual ~Moniker() = default;
  virtual HResult bindToStorage(std::unique_ptr<PropertyBag>& bag) = 0;      // IID_IPropertyBag
  virtual HResult bindToObject(std::unique_ptr<Filter>& captureFilter) = 0;  // IID_IBaseFilter
};

// IEnumMoniker over the video input device category.
class MonikerEnumerator {
 public:
  virtual ~MonikerEnumerator() = default;
  virtual HResult reset() = 0;
  virtual HResult skip(std::uint32_t count) = 0;  // kFalse when fewer were left
  // kOk with `moniker` set, or kFalse (no more) with it empty.
  virtual HResult next(std::unique_ptr<Moniker>& moniker) = 0;
};

// ICreateDevEnum
class DeviceEnumerator {
 public:
  virtual ~DeviceEnumerator() = default;
  // CreateClassEnumerator(CLSID_VideoInputDeviceCategory): kFalse and no enumerator when the
  // category is empty.
  virtual HResult createVideoInputEnumerator(std::unique_ptr<MonikerEnumerator>& monikers) = 0;
};

// What the Sample Grabber calls on each sample: our model of ISampleGrabberCB. The framework does
// not own it; it must not call it after MediaControl::stopWhenReady (or stop) has returned.
class SampleGrabberCallbackInterface {
 public:
  virtual HResult queryInterface(const Guid& iid, void** object) = 0;
  virtual std::uint32_t addRef() = 0;
  virtual std::uint32_t release() = 0;
  virtual HResult sampleCB(double sampleTime, void* sample) = 0;
  virtual HResult bufferCB(double sampleTime, std::uint8_t* buffer, long bufferLength) = 0;

 protected:
  ~SampleGrabberCallbackInterface() = default;
};

// ISampleGrabber
class SampleGrabber {
 public:
  virtual ~SampleGrabber() = default;
  virtual HResult setMediaType(const MediaType& type) = 0;
  virtual HResult setOneShot(bool oneShot) = 0;
  virtual HResult setBufferSamples(bool bufferSamples) = 0;
  // which: 0 selects SampleCB, 1 selects BufferCB.
  virtual HResult setCallback(SampleGrabberCallbackInterface* callback, int which) = 0;
};

// IAMStreamConfig of the capture pin.
class StreamConfig {
 public:
  virtual ~StreamConfig() = default;
  // kOk with the current type; a failure, or a type without a format block, means none.
  virtual HResult getFormat(MediaType& type) = 0;
  virtual HResult setFormat(const MediaType& type) = 0;
};

// IMediaControl
class MediaControl {
 public:
  virtual ~MediaControl() = default;
  virtual HResult run() = 0;  // kFalse: still changing state, counts as success
  virtual HResult stop() = 0;
  virtual HResult stopWhenReady() = 0;  // returns once no more callbacks will come
};

// An interface the camera holds but never uses (IVideoWindow).
class GraphInterface {
 public:
  virtual ~GraphInterface() = default;
};

// Event codes of the graph the camera acts on.
constexpr long kEventErrorAbort = 0x03;  // EC_ERRORABORT: the graph stopped on an error
constexpr long kEventDeviceLost = 0x1F;  // EC_DEVICE_LOST: param2 0 when the device went away

// IMediaEventEx of the graph. May be read on a thread of its own while the graph runs.
class MediaEvents {
 public:
  virtual ~MediaEvents() = default;
  // The next event within timeoutMs: kOk with its code and second parameter, or a failure
  // (E_ABORT) when none came.
  virtual HResult nextEvent(int timeoutMs, long& code, std::intptr_t& param2) = 0;
};

// IGraphBuilder (the filter graph manager) and the interfaces queried from it.
class FilterGraph {
 public:
  virtual ~FilterGraph() = default;
  virtual HResult queryMediaControl(std::unique_ptr<MediaControl>& control) = 0;
  virtual HResult queryMediaEvent(std::unique_ptr<MediaEvents>& events) = 0;
  virtual HResult queryVideoWindow(std::unique_ptr<GraphInterface>& window) = 0;
  // The graph keeps its own reference to the filter for as long as the graph lives.
  virtual HResult addFilter(Filter& filter, const std::u16string& name) = 0;
};

// ICaptureGraphBuilder2
class CaptureGraphBuilder {
 public:
  virtual ~CaptureGraphBuilder() = default;
  virtual HResult setFiltergraph(FilterGraph& graph) = 0;
  // FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, captureFilter, IID_IAMStreamConfig)
  virtual HResult findStreamConfig(Filter& captureFilter,
                                   std::unique_ptr<StreamConfig>& config) = 0;
  // RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source, intermediate, sink)
  virtual HResult renderStream(Filter& source, Filter& intermediate, Filter& sink) = 0;
};

// The framework itself: COM on the calling thread, CoCreateInstance of the classes the camera
// needs, and the screen's colour depth.
class CaptureFramework {
 public:
  virtual ~CaptureFramework() = default;
  // CoInitializeEx(NULL, COINIT_APARTMENTTHREADED) and CoUninitialize on the calling thread, one
  // call each; ComApartment pairs them.
  virtual HResult initializeThread() = 0;
  virtual void uninitializeThread() = 0;
  virtual HResult createDeviceEnumerator(std::unique_ptr<DeviceEnumerator>& enumerator) = 0;
  virtual HResult createFilterGraph(std::unique_ptr<FilterGraph>& graph) = 0;
  virtual HResult createCaptureGraphBuilder(std::unique_ptr<CaptureGraphBuilder>& builder) = 0;
  virtual HResult createSampleGrabber(std::unique_ptr<Filter>& grabberFilter) = 0;
  virtual HResult createNullRenderer(std::unique_ptr<Filter>& renderer) = 0;
  // GetDeviceCaps(GetDC(NULL), BITSPIXEL)
  virtual int screenBitsPerPixel() = 0;
};

}  // namespace vistrel::camera
