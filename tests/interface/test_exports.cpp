// The ten exports in every state, over a simulated camera. Each test runs in its own process
// (ctest runs the cases one by one), so Init's effect never leaks from one test to the next.
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstring>
#include <string>

#include "fake_directshow/fake_directshow.h"
#include "host_recorder.h"
#include "interface/library.h"
#include "interface/vistrel_testing.h"
#include "support/chinese_locale.h"
#include "vistrel/vistrel.h"

namespace vistrel {

namespace {

using vistrel::camera::fake::Device;
using vistrel::camera::fake::FakeDirectShow;
using vistrel::camera::fake::Step;

class Exports : public ::testing::Test {
 protected:
  void SetUp() override {
    HostRecorder::instance().reset();
    vtTestUseSimulatedCamera("Test camera", 640, 480, 60);
  }
  void TearDown() override {
    Close();
    SetFaceImgDataCallBackFunc(nullptr);
    SetFaceOpenDataCallBackFunc(nullptr);
  }
  static HostRecorder& host() { return HostRecorder::instance(); }
};

TEST_F(Exports, BeforeInitOnlyTheCameraListWorks) {
  for (int index : {-1, 0, 1}) EXPECT_EQ(OpenFaceCap(index, 0, 640), VISTREL_OPEN_NOT_INITIALISED);
  EXPECT_EQ(OpenFaceCap(0, 9, 0), VISTREL_OPEN_NOT_INITIALISED);
  EXPECT_FALSE(CreateImgWindow("preview", 640, 360, 0, 0, 1, true));
  ImshowImg();       // no window: nothing happens
  CloseImgWindow();  // likewise
  Close();           // no session: only the pause
  EXPECT_EQ(GetCamerasCount(), 1);
  char buffer[256];
  int length = sizeof buffer;
  ASSERT_EQ(GetCameras(buffer, &length), 1);
  EXPECT_EQ(std::string(buffer, length),
            "[{\"camera_index\":0,\"camera_name\":\"Test camera\"}]\n");
}

struct OpenCase {
  const char* name;
  int cameraIndex;
  int mode;
  int outputWidth;
  int expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const OpenCase& c, std::ostream* os) {
  *os << c.name;
}

class OpenArguments : public Exports, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenArguments, AreRefusedWithTheirOwnCode) {
  Init(nullptr);
  const OpenCase& c = GetParam();
  EXPECT_EQ(OpenFaceCap(c.cameraIndex, c.mode, c.outputWidth), c.expected);
  EXPECT_EQ(librarySession().running(), c.expected == VISTREL_OPEN_STARTED);
}

INSTANTIATE_TEST_SUITE_P(
    Exports, OpenArguments,
    ::testing::Values(OpenCase{"NegativeIndex", -1, 0, 640, VISTREL_OPEN_BAD_CAMERA_INDEX},
                      OpenCase{"IndexEqualToTheCount", 1, 0, 640, VISTREL_OPEN_BAD_CAMERA_INDEX},
                      OpenCase{"ModeBelowTheTable", 0, -1, 640, VISTREL_OPEN_BAD_ARGUMENT},
                      OpenCase{"ModeAboveTheTable", 0, 6, 640, VISTREL_OPEN_BAD_ARGUMENT},
                      OpenCase{"ZeroWidth", 0, 0, 0, VISTREL_OPEN_BAD_ARGUMENT},
                      OpenCase{"NegativeWidth", 0, 1, -640, VISTREL_OPEN_BAD_ARGUMENT},
                      OpenCase{"WidthOneGivesNoImageHeight", 0, 0, 1, VISTREL_OPEN_BAD_ARGUMENT},
                      OpenCase{"WidthAboveTheLimit", 0, 0, 16385, VISTREL_OPEN_BAD_ARGUMENT},
                      OpenCase{"WidthIntMax", 0, 0, INT_MAX, VISTREL_OPEN_BAD_ARGUMENT},
                      OpenCase{"SmallestWidthOpens", 0, 0, 2, VISTREL_OPEN_STARTED},
                      OpenCase{"EveryModeOpens", 0, 5, 640, VISTREL_OPEN_STARTED}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

TEST_F(Exports, SecondOpenIsRefusedAndReopenAfterCloseWorks) {
  Init(nullptr);
  Init(nullptr);  // the second call changes nothing
  ASSERT_EQ(OpenFaceCap(0, 0, 640), VISTREL_OPEN_STARTED);
  EXPECT_EQ(OpenFaceCap(0, 0, 640), VISTREL_OPEN_ALREADY_RUNNING);
  Close();
  EXPECT_FALSE(librarySession().running());
  EXPECT_EQ(OpenFaceCap(0, 0, 640), VISTREL_OPEN_STARTED);
}

TEST_F(Exports, WithoutAnyDeviceCountAndListFailAndEveryIndexIsRefused) {
  vtTestUseNoCamera();
  Init(nullptr);
  EXPECT_EQ(GetCamerasCount(), -1);
  char buffer[64];
  std::memset(buffer, 'x', sizeof buffer);
  int length = 1234;
  EXPECT_EQ(GetCameras(buffer, &length), -1);
  EXPECT_EQ(length, 1234);
  EXPECT_EQ(buffer[0], 'x');
  for (int index : {-1, 0, 1, 5})
    EXPECT_EQ(OpenFaceCap(index, 0, 640), VISTREL_OPEN_BAD_CAMERA_INDEX);
}

TEST_F(Exports, CameraThatCannotStartGivesMinusOneAndLeavesNoSession) {
  auto framework = std::make_shared<FakeDirectShow>();
  framework->addDevice(Device());
  framework->failAt(Step::RenderStream);
  librarySession().useCameraBackend(vistrel::camera::fake::backendOver(framework));
  Init(nullptr);
  EXPECT_EQ(OpenFaceCap(0, 0, 640), VISTREL_OPEN_CAMERA_FAILED);
  EXPECT_FALSE(librarySession().running());
  EXPECT_EQ(OpenFaceCap(0, 0, 640), VISTREL_OPEN_STARTED);  // the fault was injected once
}

TEST_F(Exports, GetCamerasRefusesNullPointersAndShortBuffers) {
  char buffer[128];
  int length = sizeof buffer;
  EXPECT_EQ(GetCameras(nullptr, &length), -1);
  EXPECT_EQ(length, static_cast<int>(sizeof buffer));
  EXPECT_EQ(GetCameras(buffer, nullptr), -1);

  const std::string document = "[{\"camera_index\":0,\"camera_name\":\"Test camera\"}]\n";
  std::memset(buffer, 'x', sizeof buffer);
  length = 10;
  EXPECT_EQ(GetCameras(buffer, &length), -1);
  EXPECT_EQ(length, static_cast<int>(document.size()));  // the size it needs
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(GetCameras(buffer, &length), 1);  // exactly that size fits
  EXPECT_EQ(std::string(buffer, length), document);
  EXPECT_EQ(buffer[length], 'x');  // no terminating zero
}

// The host's locale belongs to every library in its process: listing cameras leaves it alone.
TEST_F(Exports, GetCamerasLeavesTheHostLocaleAsItWas) {
  provideChineseLocale();  // a listing that switched to zh_CN.UTF-8 would then succeed
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  char buffer[128];
  int length = sizeof buffer;
  ASSERT_EQ(GetCameras(buffer, &length), 1);
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
  EXPECT_EQ(GetCamerasCount(), 1);
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
}

struct SizeCase {
  const char* name;
  int cameraWidth;
  int cameraHeight;
  int mode;
  int outputWidth;
  int expectedWidth;
  int expectedHeight;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << c.name;
}

class ImageSizes : public Exports, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ImageSizes, FollowTheRequestedWidthAndTheCameraAspect) {
  const SizeCase& c = GetParam();
  vtTestUseSimulatedCamera("Sized", c.cameraWidth, c.cameraHeight, 60);
  Init(nullptr);
  SetFaceImgDataCallBackFunc(&HostRecorder::onImage);
  ASSERT_EQ(OpenFaceCap(0, c.mode, c.outputWidth), VISTREL_OPEN_STARTED);
  ASSERT_TRUE(HostRecorder::waitFor([] { return host().images() >= 2; }));
  const ReceivedImage image = host().lastImage();
  EXPECT_EQ(image.width, c.expectedWidth);
  EXPECT_EQ(image.height, c.expectedHeight);
  EXPECT_EQ(image.channels, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Exports, ImageSizes,
    ::testing::Values(SizeCase{"HalfOf720p", 1280, 720, 2, 640, 640, 360},
                      SizeCase{"Full720pIsNotResized", 1280, 720, 2, 1280, 1280, 720},
                      SizeCase{"OddWidthTruncatesTheHeight", 640, 480, 0, 333, 333, 249},
                      SizeCase{"SmallestWidthGivesOneRow", 640, 480, 0, 2, 2, 1}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

TEST_F(Exports, RecordsAreAllZeroUntilAFaceIsTracked) {
  Init(nullptr);
  SetFaceOpenDataCallBackFunc(&HostRecorder::onFaceData);
  ASSERT_EQ(OpenFaceCap(0, 0, 640), VISTREL_OPEN_STARTED);  // a moving square, no face
  ASSERT_TRUE(HostRecorder::waitFor([] { return host().records().size() >= 10; }));
  Close();
  const FaceOpenData zero{};
  for (const FaceOpenData& record : host().records()) {
    ASSERT_EQ(std::memcmp(&record, &zero, sizeof zero), 0);
  }
}

TEST_F(Exports, NullImageCallbackStopsImagesButNotTheSession) {
  Init(nullptr);
  SetFaceImgDataCallBackFunc(&HostRecorder::onImage);
  SetFaceOpenDataCallBackFunc(&HostRecorder::onFaceData);
  ASSERT_EQ(OpenFaceCap(0, 0, 640), VISTREL_OPEN_STARTED);
  ASSERT_TRUE(HostRecorder::waitFor([] { return host().images() >= 3; }));
  SetFaceImgDataCallBackFunc(nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a frame in hand may finish
  const int images = host().images();
  const size_t records = host().records().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(host().images(), images);
  EXPECT_GT(host().records().size(), records);
}

}  // namespace

}  // namespace vistrel
