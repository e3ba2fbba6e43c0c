// Device count and the camera list document on the DirectShow backend, over the fake DirectShow.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "camera/camera_list.h"
#include "camera/vt_cap.h"
#include "fake_directshow/fake_directshow.h"
#include "support/chinese_locale.h"

namespace vistrel::camera {
namespace {

using fake::Device;
using fake::FakeDirectShow;
using fake::Object;
using fake::Step;

Device named(std::u16string name) {
  Device device;
  device.friendlyName = std::move(name);
  return device;
}

Device unnamed() {
  Device device;
  device.friendlyName.reset();
  return device;
}

class CameraList : public ::testing::Test {
 protected:
  // Each count and list leaves this thread's COM as it found it, within COM's rules.
  void TearDown() override {
    EXPECT_EQ(framework_->com().camera, 0);
    for (const std::string& fault : framework_->comFaults()) ADD_FAILURE() << fault;
  }
  void use(std::vector<Device> devices) {
    for (Device& device : devices) framework_->addDevice(std::move(device));
    camera_.useBackend(fake::backendOver(framework_));
  }
  // Lists into a buffer filled with '#' so that stray writes show.
  int list(std::string& text, int capacity = 0) {
    buffer_.assign(4096, '#');
    length_ = capacity;
    const int result = camera_.listCameras(buffer_.data(), &length_);
    text.assign(buffer_.data(), result >= 0 ? static_cast<size_t>(length_) : 0);
    return result;
  }

  std::shared_ptr<FakeDirectShow> framework_ = std::make_shared<FakeDirectShow>();
  vtCap camera_;
  std::vector<char> buffer_;
  int length_ = 0;
};

// Indices count the listed devices only, so each one is the index that opens that device.
TEST_F(CameraList, WritesEachNamedDeviceWithTheIndexThatOpensIt) {
  use({named(u"Front Camera"), unnamed(), named(u"Cam\u00e9ra 2")});
  std::string text;
  EXPECT_EQ(list(text), 2);
  EXPECT_EQ(text,
            "[{\"camera_index\":0,\"camera_name\":\"Front Camera\"},"
            "{\"camera_index\":1,\"camera_name\":\"Cam\\u00e9ra 2\"}]\n");
  EXPECT_EQ(buffer_[text.size()], '#') << "nothing, not even a zero byte, after the document";
  EXPECT_EQ(camera_.countCameras(), 2);
}

TEST_F(CameraList, EscapesNamesIntoAscii) {
  use({named(u"say \"hi\"\\"), named(u""), named(u"\U0001F600\t"), named(u"bad \xD800 unit"),
       named(std::u16string(u"cut\0off", 7))});
  std::string text;
  EXPECT_EQ(list(text), 5);
  EXPECT_EQ(text,
            "[{\"camera_index\":0,\"camera_name\":\"say \\\"hi\\\"\\\\\"},"
            "{\"camera_index\":1,\"camera_name\":\"\"},"
            "{\"camera_index\":2,\"camera_name\":\"\\ud83d\\ude00\\t\"},"
            "{\"camera_index\":3,\"camera_name\":\"bad \\ufffd unit\"},"
            "{\"camera_index\":4,\"camera_name\":\"cut\"}]\n");
  for (char c : text) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

TEST_F(CameraList, SkipsDevicesWhoseBagOrNameCannotBeRead) {
  Device noStorage = named(u"hidden");
  noStorage.storageBindFails = true;
  use({noStorage, named(u"A"), named(u"B")});
  framework_->failAt(Step::ReadFriendlyName, kFalse, 2);  // B's name reads S_FALSE
  std::string text;
  EXPECT_EQ(list(text), 1);
  EXPECT_EQ(text, "[{\"camera_index\":0,\"camera_name\":\"A\"}]\n");
}

TEST_F(CameraList, NoUsableDeviceIsNull) {
  use({unnamed(), unnamed()});
  std::string text;
  EXPECT_EQ(list(text), 0);
  EXPECT_EQ(text, "null\n");
  EXPECT_EQ(length_, 5);
  EXPECT_EQ(camera_.countCameras(), 0);
}

TEST_F(CameraList, SameDocumentTwice) {
  use({named(u"A"), unnamed(), named(u"C")});
  std::string first, second;
  EXPECT_EQ(list(first), 2);
  EXPECT_EQ(list(second), 2);
  EXPECT_EQ(first, second);
  // Each call enumerates afresh and keeps no enumerator after it.
  EXPECT_EQ(framework_->created(Object::MonikerEnumerator), 2);
  EXPECT_EQ(framework_->alive(Object::MonikerEnumerator), 0);
  EXPECT_EQ(framework_->alive(Object::Moniker), 0);
  EXPECT_EQ(framework_->alive(Object::PropertyBag), 0);
}

TEST_F(CameraList, SizeLimitedBuffer) {
  use({named(u"A")});
  const std::string expected = "[{\"camera_index\":0,\"camera_name\":\"A\"}]\n";
  const int size = static_cast<int>(expected.size());
  std::string text;
  EXPECT_EQ(list(text, size - 1), -1);
  EXPECT_EQ(length_, size) << "the size needed";
  EXPECT_EQ(buffer_[0], '#') << "a document that does not fit is not written";
  EXPECT_EQ(list(text, size), 1);
  EXPECT_EQ(text, expected);
  EXPECT_EQ(list(text, -3), 1) << "zero or negative: the buffer is taken to be large enough";
  EXPECT_EQ(text, expected);
}

TEST_F(CameraList, NullPointersWriteNothing) {
  use({named(u"A")});
  char buffer[64] = {};
  int length = 64;
  EXPECT_EQ(camera_.listCameras(nullptr, &length), -1);
  EXPECT_EQ(length, 64);
  EXPECT_EQ(camera_.listCameras(buffer, nullptr), -1);
  EXPECT_EQ(buffer[0], 0);
}

TEST_F(CameraList, NoDeviceOrNoEnumeratorGivesMinusOneAndLeavesLengthAlone) {
  const struct {
    const char* why;
    Step step;
    HResult result;
  } cases[] = {{"empty category", Step::Run, kOk},  // no failure: the category has no device
               {"enumerator refused", Step::CreateDeviceEnumerator, kFail},
               {"category refused", Step::CreateVideoInputEnumerator, kFail},
               {"category S_FALSE", Step::CreateVideoInputEnumerator, kFalse}};
  for (const auto& c : cases) {
    auto framework = std::make_shared<FakeDirectShow>();
    if (c.result != kOk) {
      framework->addDevice(named(u"A"));
      framework->failAt(c.step, c.result);
      framework->failAt(c.step, c.result);  // once for the list, once for the count
    }
    vtCap camera(fake::backendOver(framework));
    std::vector<char> buffer(64, '#');
    int length = 7;
    EXPECT_EQ(camera.listCameras(buffer.data(), &length), -1) << c.why;
    EXPECT_EQ(length, 7) << c.why;
    EXPECT_EQ(buffer[0], '#') << c.why;
    EXPECT_EQ(camera.countCameras(), -1) << c.why;
    EXPECT_EQ(framework->alive(Object::DeviceEnumerator), 0) << c.why;
  }
}

// Names are converted by our own code: the host's locale, which every other library in its
// process shares, is left exactly as the host set it.
TEST_F(CameraList, LeavesTheHostLocaleAsItWas) {
  provideChineseLocale();
  use({named(u"Cam\u00e9ra")});
  for (const char* hostLocale : {"C", "C.UTF-8"}) {
    if (!std::setlocale(LC_ALL, hostLocale)) continue;
    const std::string before = std::setlocale(LC_ALL, nullptr);
    std::string text;
    EXPECT_EQ(list(text), 1);
    EXPECT_NE(text.find("Cam\\u00e9ra"), std::string::npos) << "converted whatever the locale";
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before) << "after listing under " << hostLocale;
    EXPECT_EQ(camera_.countCameras(), 1);
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before) << "after counting";
  }
  std::setlocale(LC_ALL, "C");
}

TEST(Utf16ToUtf8, ConvertsEveryPlaneAndReplacesLoneSurrogates) {
  const struct {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"abc", "abc"},
      {u"\u00e9\u4e2d", "\xc3\xa9\xe4\xb8\xad"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},
      {std::u16string(1, char16_t(0xDC00)) + u"x", "\xef\xbf\xbdx"},
      {u"x" + std::u16string(1, char16_t(0xD83D)), "x\xef\xbf\xbd"},
      {u"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16ToUtf8(c.in), c.out);
  }
}

TEST(Utf8ToUtf16, RoundTripsAndReplacesMalformedBytes) {
  EXPECT_EQ(utf8ToUtf16("Cam\xc3\xa9ra \xf0\x9f\x98\x80"), u"Cam\u00e9ra \U0001F600");
  EXPECT_EQ(utf8ToUtf16("a\xff"
                        "b"),
            u"a\uFFFDb");
  EXPECT_EQ(utf8ToUtf16("\xc0\xaf"), u"\uFFFD\uFFFD") << "overlong form";
  EXPECT_EQ(utf8ToUtf16("\xe4\xb8"), u"\uFFFD\uFFFD") << "cut short";
}

}  // namespace
}  // namespace vistrel::camera

namespace vistrel::camera {
namespace {

// A filter graph kept alive by count or list would have to be released at library unload,
// under the loader lock, where its release cannot finish: an idle camera keeps none.
TEST_F(CameraList, IdleCameraKeepsNoFilterGraphAfterCountOrList) {
  use({named(u"Front Camera")});
  std::string text;
  EXPECT_EQ(camera_.countCameras(), 1);
  EXPECT_EQ(framework_->alive(Object::FilterGraph), 0);
  EXPECT_EQ(framework_->alive(Object::CaptureGraphBuilder), 0);
  EXPECT_EQ(list(text), 1);
  EXPECT_EQ(framework_->alive(Object::FilterGraph), 0);
  EXPECT_GE(framework_->callsOf(Step::CreateFilterGraph).size(), 2u);

  ASSERT_EQ(camera_.open(0, nullptr, 640, 480, 30), 0);
  EXPECT_EQ(camera_.countCameras(), 1);  // a running graph stays as it is
  EXPECT_EQ(framework_->alive(Object::FilterGraph), 1);
  camera_.stop();
  EXPECT_EQ(framework_->alive(Object::FilterGraph), 0);
}

}  // namespace
}  // namespace vistrel::camera
