// The DirectShow adapters against wine's own DirectShow: device monikers and their property
// bags, filters, pins and media types, the Sample Grabber and its callback. wine has no video
// input device, so the monikers come from the DirectShow filter category instead.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "camera/camera_list.h"
#include "camera/directshow/com_apartment.h"
#include "camera/directshow/directshow_objects.h"
#include "camera/directshow/media_type_conversion.h"
#include "camera/directshow/sample_grabber_bridge.h"

namespace vistrel::camera {
namespace {

// COM on the test's thread, entered and left as the backend does it.
class InComApartment : public ::testing::Test {
 protected:
  // Googletest skips the test body when this assertion fails, so the tests can take COM as
  // entered, but TearDown still runs.
  void SetUp() override {
    com_.emplace(&framework_);
    ASSERT_TRUE(com_->entered());
  }
  // A fixture built on this one must drop the COM objects it holds before calling this, as
  // FilterCategory does.
  void TearDown() override { com_.reset(); }
  // Declared before com_, which is given its address, so that the framework is destroyed after the
  // apartment.
  DirectShowFramework framework_;
  std::optional<ComApartment> com_;
};

// An IUnknown that counts its references, to see each one released exactly once.
class CountedUnknown final : public IUnknown {
 public:
  // Refuses each interface id and clears the out pointer, as COM asks of a failed query.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  // Only counts and never deletes: the object lives on the test's stack, so the count can still be
  // read after the last user has let go.
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
  // Starts at the test's own reference, so balanced use ends at 1 again; a missing release leaves
  // 2, a double one 0.
  ULONG references = 1;
};

// A property bag holding one VARIANT, as a device moniker's storage would.
class FakePropertyBag final : public IPropertyBag {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
  // Notes the name and the incoming variant type before answering, so both can be checked even
  // when the read fails. A string answer is a fresh BSTR that the caller has to free.
  HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
    askedName = name;
    presetType = value->vt;
    // Leaves the variant as the caller set it. With S_FALSE the caller thus sees a success code
    // and its own preset type, but no string.
    if (answer != S_OK) return answer;
    value->vt = answerType;
    if (answerType == VT_BSTR) value->bstrVal = SysAllocString(text.c_str());
    // Only the type tells the caller that this is a number; read as bstrVal, the 7 would be taken
    // for a pointer.
    if (answerType == VT_I4) value->lVal = 7;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }

  std::wstring text;
  HRESULT answer = S_OK;
  VARTYPE answerType = VT_BSTR;
  std::wstring askedName;
  // The type the variant had on entry, by which a caller of IPropertyBag::Read asks for the type
  // it wants.
  VARTYPE presetType = VT_EMPTY;
  ULONG references = 1;
};

// Runs one read through a short-lived adapter, which is destroyed on return and gives back the
// reference added here. The bag's count is then 1 again if the adapter releases exactly once.
std::string readName(FakePropertyBag& bag, HResult& result) {
  bag.AddRef();  // the adapter owns one reference
  DirectShowPropertyBag adapter{ComRef<IPropertyBag>(&bag)};
  std::u16string name;
  result = adapter.readFriendlyName(name);
  return utf16ToUtf8(name);
}

TEST(FriendlyName, NonAsciiNameReachesTheDocumentAsUtf8AndEscapes) {
  FakePropertyBag bag;
  // Mixes the hard cases: letters that take two bytes in UTF-8, a character beyond 16 bits that
  // UTF-16 holds as the pair D83D DE00 and UTF-8 as four bytes, and quotes that JSON must escape.
  bag.text = L"Cam\u00e9ra \u00ab\u03a9\u00bb \U0001F600 \"HD\"";
  // Starts as a failure, so kOk can only come from the adapter.
  HResult result = kFail;
  const std::string name = readName(bag, result);
  EXPECT_EQ(result, kOk);
  EXPECT_EQ(bag.askedName, L"FriendlyName");
  EXPECT_EQ(bag.presetType, VT_BSTR);
  EXPECT_EQ(name, "Cam\xC3\xA9ra \xC2\xAB\xCE\xA9\xC2\xBB \xF0\x9F\x98\x80 \"HD\"");
  EXPECT_EQ(cameraListDocument({{2, name}}),
            "[{\"camera_index\":2,\"camera_name\":"
            "\"Cam\\u00e9ra \\u00ab\\u03a9\\u00bb \\ud83d\\ude00 \\\"HD\\\"\"}]\n");
  EXPECT_EQ(bag.references, 1u) << "the adapter releases the bag exactly once";
}

TEST(FriendlyName, MissingOrOddNamesAreFailures) {
  struct Case {
    HRESULT answer;
    VARTYPE type;
  };
  // A plain failure, a success code that brings no value, and a success with a number instead of a
  // string. A test for negative results alone would let the last two through.
  for (const Case& c : {Case{E_FAIL, VT_BSTR}, Case{S_FALSE, VT_BSTR}, Case{S_OK, VT_I4}}) {
    FakePropertyBag bag;
    bag.answer = c.answer;
    bag.answerType = c.type;
    HResult result = kOk;
    readName(bag, result);
    EXPECT_NE(result, kOk) << "answer " << c.answer << " type " << c.type;
  }
}

TEST(FriendlyName, EmptyNameIsAName) {
  // The bag's text is empty by default, so Read hands out a BSTR of length zero, which must not be
  // taken for a missing name.
  FakePropertyBag bag;
  HResult result = kFail;
  EXPECT_EQ(readName(bag, result), "");
  EXPECT_EQ(result, kOk);
}

TEST_F(InComApartment, VideoInputCategoryWithoutDevicesGivesNoEnumerator) {
  std::unique_ptr<DeviceEnumerator> devices;
  ASSERT_GE(framework_.createDeviceEnumerator(devices), 0);
  ASSERT_TRUE(devices);
  std::unique_ptr<MonikerEnumerator> monikers;
  // S_FALSE is a success code, so a caller that checks only for negative results would go on to
  // use a null enumerator.
  EXPECT_EQ(devices->createVideoInputEnumerator(monikers), kFalse);
  EXPECT_FALSE(monikers);
}

// The registered DirectShow filters stand in for devices: same monikers, bags and filters.
class FilterCategory : public InComApartment {
 protected:
  void SetUp() override {
    // The apartment has to be entered first, since CoCreateInstance fails on a thread without COM.
    InComApartment::SetUp();
    ComRef<ICreateDevEnum> native;
    ASSERT_GE(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                               IID_ICreateDevEnum, native.putVoid()),
              0);
    // Only the category differs from the camera case; the enumerator takes over the reference to
    // the native object.
    DirectShowDeviceEnumerator devices(std::move(native), CLSID_LegacyAmFilterCategory);
    ASSERT_EQ(devices.createVideoInputEnumerator(monikers_), kOk);
    ASSERT_TRUE(monikers_);
  }
  void TearDown() override {
    // The enumerator holds COM objects, so it is released before the base class leaves the
    // apartment.
    monikers_.reset();
    InComApartment::TearDown();
  }

  // Rewinds first, so each call lists from the start, and leaves the enumerator at its end.
  // Callers must reset it before reading on.
  std::vector<std::string> allNames() {
    std::vector<std::string> names;
    monikers_->reset();
    std::unique_ptr<Moniker> moniker;
    while (monikers_->next(moniker) == kOk) {
      std::unique_ptr<PropertyBag> bag;
      std::u16string name;
      if (moniker->bindToStorage(bag) >= 0 && bag->readFriendlyName(name) == kOk) {
        names.push_back(utf16ToUtf8(name));
      } else {
        // A placeholder keeps list positions equal to moniker positions, so names[2] belongs to
        // the third moniker even if an earlier one has no name.
        names.push_back("<unnamed>");
      }
    }
    return names;
  }

  std::unique_ptr<MonikerEnumerator> monikers_;
};

TEST_F(FilterCategory, MonikersEnumerateInTheSameOrderAndSkipToAnIndex) {
  const std::vector<std::string> names = allNames();
  ASSERT_GE(names.size(), 3u);
  // The order must repeat, because a camera index means something only if a later enumeration
  // counts the same way.
  EXPECT_EQ(allNames(), names);

  ASSERT_EQ(monikers_->reset(), kOk);
  // Passes over monikers 0 and 1, so the next one is index 2. The size check above makes sure that
  // it exists.
  ASSERT_EQ(monikers_->skip(2), kOk);
  std::unique_ptr<Moniker> third;
  ASSERT_EQ(monikers_->next(third), kOk);
  std::unique_ptr<PropertyBag> bag;
  ASSERT_GE(third->bindToStorage(bag), 0);
  std::u16string name;
  ASSERT_EQ(bag->readFriendlyName(name), kOk);
  EXPECT_EQ(utf16ToUtf8(name), names[2]);

  // Past the last moniker: S_FALSE and no moniker.
  while (monikers_->next(third) == kOk) {
  }
  std::unique_ptr<Moniker> none;
  EXPECT_EQ(monikers_->next(none), kFalse);
  EXPECT_FALSE(none);
}

TEST_F(FilterCategory, BoundFiltersListPinsAndOwnTheirMediaTypes) {
  monikers_->reset();
  int filtersWithTypes = 0;
  std::unique_ptr<Moniker> moniker;
  while (monikers_->next(moniker) == kOk) {
    std::unique_ptr<Filter> filter;
    // A registered filter may fail to load or be created; that says nothing about the adapters, so
    // the walk goes on.
    if (moniker->bindToObject(filter) < 0) continue;
    ASSERT_TRUE(filter);
    std::vector<std::unique_ptr<Pin>> pins;
    ASSERT_EQ(filter->enumPins(pins), kOk);
    for (auto& pin : pins) {
      std::unique_ptr<MediaTypeEnumerator> types;
      if (pin->enumMediaTypes(types) < 0) continue;
      // One object is reused for all of a pin's types, so each successful next replaces the native
      // copy held from the round before.
      MediaType type;
      int count = 0;
      while (types->next(type) == kOk) {
        EXPECT_TRUE(type.native);
        // Amounts to: a nonzero size implies a format block. Size 88 without a block compares
        // false with true and fails, while size 0 passes with or without a block.
        EXPECT_EQ(type.hasFormatBlock, type.formatSize != 0 || type.hasFormatBlock);
        ++count;
      }
      // Goes up once per pin with types, so a filter with two such pins adds 2; the check below
      // only needs the total to be above zero.
      if (count > 0) ++filtersWithTypes;
    }
  }
  EXPECT_GT(filtersWithTypes, 0) << "some registered filter offers media types on a pin";
}

// Filters that are not DirectShow's cannot be put into a DirectShow graph.
class ForeignFilter final : public Filter {
 public:
  HResult enumPins(std::vector<std::unique_ptr<Pin>>&) override { return kFail; }
  HResult querySampleGrabber(std::unique_ptr<SampleGrabber>&) override { return kNoInterface; }
};

TEST_F(InComApartment, GraphTakesTheGrabberAndTheNullRenderer) {
  std::unique_ptr<FilterGraph> graph;
  std::unique_ptr<CaptureGraphBuilder> builder;
  ASSERT_GE(framework_.createFilterGraph(graph), 0);
  ASSERT_GE(framework_.createCaptureGraphBuilder(builder), 0);
  EXPECT_GE(builder->setFiltergraph(*graph), 0);
  std::unique_ptr<MediaControl> control;
  std::unique_ptr<MediaEvents> events;
  std::unique_ptr<GraphInterface> window;
  EXPECT_GE(graph->queryMediaControl(control), 0);
  EXPECT_GE(graph->queryMediaEvent(events), 0);
  EXPECT_GE(graph->queryVideoWindow(window), 0);
  ASSERT_TRUE(events);
  // Values that no event has set, so the check after the call shows that the outputs were left
  // alone.
  long code = -1;
  std::intptr_t param2 = -1;
  EXPECT_EQ(events->nextEvent(20, code, param2), E_ABORT) << "an idle graph has no event";
  EXPECT_EQ(code, -1) << "and none is reported";

  std::unique_ptr<Filter> grabberFilter;
  std::unique_ptr<Filter> renderer;
  ASSERT_GE(framework_.createSampleGrabber(grabberFilter), 0);
  ASSERT_GE(framework_.createNullRenderer(renderer), 0);
  EXPECT_GE(graph->addFilter(*grabberFilter, u"Sample Grabber"), 0);
  EXPECT_GE(graph->addFilter(*renderer, u"NullRenderer"), 0);
  ForeignFilter foreign;
  // The graph needs the native filter behind the interface, and this one has none, so it must be
  // refused rather than cast blindly.
  EXPECT_EQ(graph->addFilter(foreign, u"foreign"), kInvalidArgument);
  std::unique_ptr<StreamConfig> config;
  EXPECT_LT(builder->findStreamConfig(*renderer, config), 0) << "a renderer has no capture pin";

  std::unique_ptr<SampleGrabber> grabber;
  ASSERT_GE(grabberFilter->querySampleGrabber(grabber), 0);
  std::unique_ptr<SampleGrabber> notAGrabber;
  // The null renderer does not offer ISampleGrabber, so the query has to fail and leave the
  // pointer empty.
  EXPECT_LT(renderer->querySampleGrabber(notAGrabber), 0);
  EXPECT_FALSE(notAGrabber);

  MediaType rgb32;
  rgb32.majorType = guids::kMediaTypeVideo;
  rgb32.subtype = guids::kSubtypeRgb32;
  rgb32.formatType = guids::kFormatVideoInfo;
  EXPECT_GE(grabber->setMediaType(rgb32), 0);
  EXPECT_GE(grabber->setOneShot(false), 0);
  EXPECT_GE(grabber->setBufferSamples(false), 0);
  // The depth depends on the display the test runs on, so any usual value is accepted.
  const int depth = framework_.screenBitsPerPixel();
  EXPECT_TRUE(depth == 8 || depth == 16 || depth == 24 || depth == 32) << depth;
}

// Records what the bridge forwards.
class RecordingCallback final : public SampleGrabberCallbackInterface {
 public:
  HResult queryInterface(const Guid&, void**) override { return kNoInterface; }
  // Fixed answers instead of a count: the tests keep this object on the stack, so no release may
  // free it.
  std::uint32_t addRef() override { return 1; }
  std::uint32_t release() override { return 2; }
  HResult sampleCB(double, void*) override { return kNotImplemented; }
  HResult bufferCB(double sampleTime, std::uint8_t* buffer, long length) override {
    // Throws before anything is recorded, so a failed call leaves the count and the last values as
    // they were.
    if (throwing) throw std::runtime_error("sink failed");
    lastTime = sampleTime;
    lastBuffer = buffer;
    lastLength = length;
    ++calls;
    return kOk;
  }
  bool throwing = false;
  double lastTime = 0;
  std::uint8_t* lastBuffer = nullptr;
  long lastLength = 0;
  int calls = 0;
};

TEST(SampleGrabberBridge, AnswersForItsTwoInterfacesOnly) {
  RecordingCallback target;
  // Allocated with new because the bridge counts its own references: it starts at 1, the two
  // successful queries make 3, and the releases at the end give 2, 1 and 0.
  auto* bridge = new SampleGrabberBridge(&target);
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(bridge->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(bridge->QueryInterface(IID_IUnknown, &object), S_OK);
  // COM identifies an object by its IUnknown pointer, so this query must give the same address
  // each time.
  EXPECT_EQ(object, static_cast<ISampleGrabberCB*>(bridge));
  EXPECT_EQ(bridge->QueryInterface(IID_ISampleGrabberCB, &object), S_OK);
  EXPECT_EQ(object, static_cast<ISampleGrabberCB*>(bridge));
  EXPECT_EQ(bridge->QueryInterface(IID_IPropertyBag, &object), E_NOINTERFACE);
  // The pointer still held the bridge from the query before, so null here shows that the refused
  // query cleared it.
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(bridge->Release(), 2u);  // the two successful queries added references
  EXPECT_EQ(bridge->Release(), 1u);
  EXPECT_EQ(bridge->Release(), 0u);
}

TEST(SampleGrabberBridge, ForwardsBuffersUntilDetached) {
  RecordingCallback target;
  auto* bridge = new SampleGrabberBridge(&target);
  BYTE frame[12] = {};
  EXPECT_EQ(bridge->BufferCB(1.5, frame, sizeof frame), S_OK);
  EXPECT_EQ(target.calls, 1);
  EXPECT_EQ(target.lastTime, 1.5);
  // The same address as was passed in: the bridge hands on the caller's buffer without copying it,
  // so a target has to use it during the call.
  EXPECT_EQ(target.lastBuffer, frame);
  EXPECT_EQ(target.lastLength, 12);
  EXPECT_EQ(bridge->SampleCB(1.5, nullptr), E_NOTIMPL);

  target.throwing = true;
  EXPECT_EQ(bridge->BufferCB(2.0, frame, sizeof frame), E_FAIL) << "nothing escapes into COM";
  target.throwing = false;

  bridge->detach();
  // A detached bridge still answers S_OK, as the grabber may hold it and deliver late buffers; the
  // count stays at 1 because neither this call nor the throwing one adds to it.
  EXPECT_EQ(bridge->BufferCB(3.0, frame, sizeof frame), S_OK);
  EXPECT_EQ(target.calls, 1);
  bridge->Release();
}

TEST_F(InComApartment, GrabberCallbackIsInstalledAndDroppedWithTheAdapter) {
  std::unique_ptr<Filter> grabberFilter;
  ASSERT_GE(framework_.createSampleGrabber(grabberFilter), 0);
  std::unique_ptr<SampleGrabber> grabber;
  ASSERT_GE(grabberFilter->querySampleGrabber(grabber), 0);
  // Declared after the grabber, so it would be destroyed first at the end of the scope. The
  // explicit resets below drop the adapter and the filter while the target still exists.
  RecordingCallback target;
  // Method 1 selects BufferCB in ISampleGrabber; 0 would select SampleCB.
  EXPECT_GE(grabber->setCallback(&target, 1), 0);
  EXPECT_GE(grabber->setCallback(&target, 1), 0) << "replacing the callback";
  EXPECT_GE(grabber->setCallback(nullptr, 1), 0);
  // Installed again after the removal, so the adapter has a callback to take out when it is
  // destroyed.
  EXPECT_GE(grabber->setCallback(&target, 1), 0);
  grabber.reset();  // must take its callback out of the grabber, which stays alive
  grabberFilter.reset();
}

// A VIDEOINFOHEADER media type allocated the way DirectShow hands them out.
AM_MEDIA_TYPE* nativeVideoType(ULONG formatSize, IUnknown* unknown) {
  // The structure and its format block both come from the COM task allocator, because whoever
  // receives a media type frees them with CoTaskMemFree.
  auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  std::memset(type, 0, sizeof *type);
  type->majortype = MEDIATYPE_Video;
  type->subtype = MEDIASUBTYPE_YUY2;
  type->formattype = FORMAT_VideoInfo;
  type->bFixedSizeSamples = TRUE;
  type->lSampleSize = 640 * 480 * 2;
  type->cbFormat = formatSize;
  type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(formatSize));
  std::memset(type->pbFormat, 0, formatSize);
  // The header is filled in only if it fits the block; a shorter block stays all zero, and writing
  // the fields would run past its end.
  if (formatSize >= sizeof(VIDEOINFOHEADER)) {
    auto* header = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
    header->bmiHeader.biWidth = 640;
    header->bmiHeader.biHeight = 480;
    header->bmiHeader.biBitCount = 16;
    header->bmiHeader.biCompression = MAKEFOURCC('Y', 'U', 'Y', '2');
    // In units of 100 ns, so 333333 is about 33.3 ms a frame, or 30 frames a second.
    header->AvgTimePerFrame = 333333;
  }
  // Stored without AddRef: the caller adds the reference that the media type then owns.
  type->pUnk = unknown;
  return type;
}

TEST(MediaTypeConversion, ReadsTheVideoInfoAndFreesOnce) {
  CountedUnknown unknown;
  unknown.AddRef();  // the media type's reference
  {
    MediaType type = fromNativeMediaType(nativeVideoType(sizeof(VIDEOINFOHEADER), &unknown));
    EXPECT_EQ(type.majorType, guids::kMediaTypeVideo);
    // The four characters YUY2 as a little-endian number: 59 55 59 32 in memory reads as
    // 0x32595559.
    EXPECT_EQ(type.subtype, fourccSubtype(0x32595559));
    EXPECT_EQ(type.formatType, guids::kFormatVideoInfo);
    // Two RECTs of 16 bytes, two 4-byte rates, the 8-byte frame time and a 40-byte bitmap header:
    // 32 + 8 + 8 + 40 = 88.
    EXPECT_EQ(type.formatSize, 88u);
    EXPECT_TRUE(type.hasFormatBlock);
    EXPECT_EQ(type.width, 640);
    EXPECT_EQ(type.height, 480);
    EXPECT_EQ(type.avgTimePerFrame, 333333);
    MediaType copy = type;
    // One reference is the test's and one the media type's. The copy shares the native type
    // instead of cloning it, so the count stays at 2, and only the last owner may free it.
    EXPECT_EQ(unknown.references, 2u);
  }
  EXPECT_EQ(unknown.references, 1u) << "pUnk released exactly once";
}

TEST(MediaTypeConversion, ShortFormatBlockIsNotReadAsVideoInfo) {
  // One byte short of the 88 that VIDEOINFOHEADER needs, so the size is kept but no dimensions may
  // be read from the block.
  MediaType type = fromNativeMediaType(nativeVideoType(87, nullptr));
  EXPECT_EQ(type.formatSize, 87u);
  EXPECT_EQ(type.width, 0);
  EXPECT_EQ(type.height, 0);
}

TEST(MediaTypeConversion, WritesSizeAndRateOverEveryOtherFieldKept) {
  CountedUnknown unknown;
  unknown.AddRef();
  MediaType type = fromNativeMediaType(nativeVideoType(sizeof(VIDEOINFOHEADER), &unknown));
  type.width = 1280;
  type.height = 720;
  type.avgTimePerFrame = 166666;
  // Clones the native type with its own format block and writes the changed size and frame time
  // into the clone; 166666 units of 100 ns are about 60 frames a second.
  AM_MEDIA_TYPE native = toNativeMediaType(type);
  EXPECT_EQ(unknown.references, 3u) << "the copy holds its own reference";
  ASSERT_NE(native.pbFormat, nullptr);
  const auto* header = reinterpret_cast<const VIDEOINFOHEADER*>(native.pbFormat);
  EXPECT_EQ(header->bmiHeader.biWidth, 1280);
  EXPECT_EQ(header->bmiHeader.biHeight, 720);
  EXPECT_EQ(header->AvgTimePerFrame, 166666);
  EXPECT_EQ(header->bmiHeader.biBitCount, 16);
  EXPECT_EQ(header->bmiHeader.biCompression, MAKEFOURCC('Y', 'U', 'Y', '2'));
  EXPECT_TRUE(native.subtype == MEDIASUBTYPE_YUY2);
  // The sample size is carried over too: 614400 bytes, as for 640 by 480, although the header now
  // says 1280 by 720.
  EXPECT_EQ(native.lSampleSize, 640u * 480u * 2u);
  const auto* original = reinterpret_cast<const VIDEOINFOHEADER*>(
      static_cast<AM_MEDIA_TYPE*>(type.native.get())->pbFormat);
  EXPECT_EQ(original->bmiHeader.biWidth, 640) << "the catalogue's own type is not changed";
  // Frees what the clone owns, its format block and its reference, so the count falls from 3 to 2:
  // the test's and the one behind type.
  freeNativeMediaType(native);
  EXPECT_EQ(unknown.references, 2u);
}

TEST(MediaTypeConversion, TypeWithoutNativeCopyHasNoFormatBlock) {
  MediaType rgb24;
  rgb24.majorType = guids::kMediaTypeVideo;
  rgb24.subtype = guids::kSubtypeRgb24;
  rgb24.formatType = guids::kFormatVideoInfo;
  // With no native type to clone, only the three GUIDs are carried over, and the format type is
  // set although there is no block behind it.
  AM_MEDIA_TYPE native = toNativeMediaType(rgb24);
  EXPECT_TRUE(native.majortype == MEDIATYPE_Video);
  EXPECT_TRUE(native.subtype == MEDIASUBTYPE_RGB24);
  EXPECT_TRUE(native.formattype == FORMAT_VideoInfo);
  EXPECT_EQ(native.cbFormat, 0u);
  EXPECT_EQ(native.pbFormat, nullptr);
  EXPECT_EQ(native.pUnk, nullptr);
  // Must cope with a type that has neither a format block nor an object to release.
  freeNativeMediaType(native);
}

}  // namespace
}  // namespace vistrel::camera
