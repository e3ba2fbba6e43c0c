// What the host's image callback receives for each kind of camera frame: red-green-blue,
// upright and mirrored, whatever the screen depth the camera delivers in.
#include <gtest/gtest.h>

#include "fake_directshow/fake_directshow.h"
#include "host_recorder.h"
#include "interface/library.h"
#include "support/scripted_stages.h"

namespace vistrel {

namespace {

using vistrel::camera::fake::Device;
using vistrel::camera::fake::FakeDirectShow;

// Left half red, right half blue, and a green band over the top quarter (BGR, top-down).
cv::Mat quadrantPicture() {
  cv::Mat picture(480, 640, CV_8UC3, cv::Scalar(0, 0, 255));
  picture(cv::Rect(320, 0, 320, 480)).setTo(cv::Scalar(255, 0, 0));
  picture(cv::Rect(0, 0, 640, 120)).setTo(cv::Scalar(0, 255, 0));
  return picture;
}

std::string text(const cv::Vec3b& v) {
  return "(" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " + std::to_string(v[2]) +
         ")";
}

cv::Vec3b rgbAt(const ReceivedImage& image, int x, int y) {
  const unsigned char* p = image.pixels.data() + (y * image.width + x) * 3;
  return cv::Vec3b(p[0], p[1], p[2]);
}

class FrameDelivery : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    HostRecorder::instance().reset();
    librarySession().installModels(
        std::make_unique<ScriptedDetector>(std::deque<std::vector<FaceBox>>{{}}),
        std::make_unique<ScriptedLandmarker>());
    Init(nullptr);
    SetFaceImgDataCallBackFunc(&HostRecorder::onImage);
  }
  void TearDown() override { Close(); }
};

TEST_P(FrameDelivery, ImageIsRgbUprightAndMirrored) {
  const int bits = GetParam();
  auto framework = std::make_shared<FakeDirectShow>();
  Device device;
  device.mediaTypes = {vistrel::camera::fake::videoInfoType(
      vistrel::camera::fourccSubtype(0x32595559), 640, 480, 333333)};
  device.frames = vistrel::camera::fake::sequence({quadrantPicture()}, true);
  framework->addDevice(device);
  framework->setScreenBitsPerPixel(bits);
  librarySession().useCameraBackend(vistrel::camera::fake::backendOver(framework));

  ASSERT_EQ(OpenFaceCap(0, 0, 640), VISTREL_OPEN_STARTED);
  ASSERT_TRUE(HostRecorder::waitFor([] { return HostRecorder::instance().images() >= 2; }));
  const ReceivedImage image = HostRecorder::instance().lastImage();
  ASSERT_EQ(image.width, 640);
  ASSERT_EQ(image.height, 480);

  // Mirrored: the camera's right (blue) half is on the left; upright: the band stays on top.
  const cv::Vec3b topLeft = rgbAt(image, 10, 10);
  const cv::Vec3b lowerLeft = rgbAt(image, 10, 300);
  const cv::Vec3b lowerRight = rgbAt(image, 630, 470);
  if (bits == 8) {  // palette indices arrive as grey levels: only brightness survives
    EXPECT_EQ(topLeft[0], topLeft[1]);
    EXPECT_NE(lowerLeft[0], lowerRight[0]);
    return;
  }
  const int tolerance = bits == 16 ? 8 : 0;  // five bits a channel
  auto near = [&](cv::Vec3b got, cv::Vec3b want) {
    for (int c = 0; c < 3; ++c) {
      if (std::abs(got[c] - want[c]) > tolerance) return false;
    }
    return true;
  };
  EXPECT_TRUE(near(topLeft, {0, 255, 0})) << text(topLeft);
  EXPECT_TRUE(near(lowerLeft, {0, 0, 255})) << text(lowerLeft);
  EXPECT_TRUE(near(lowerRight, {255, 0, 0})) << text(lowerRight);
}

// 1366 pixels of 3 bytes make 4098 bytes a row, which bitmaps pad to 4100: rows copied as one
// block would drift two bytes a row and shear the picture.
TEST_F(FrameDelivery, PaddedRowsArriveUnsheared) {
  cv::Mat picture(768, 1366, CV_8UC3, cv::Scalar(0, 0, 255));
  picture(cv::Rect(683, 0, 683, 768)).setTo(cv::Scalar(255, 0, 0));
  picture(cv::Rect(0, 0, 1366, 192)).setTo(cv::Scalar(0, 255, 0));
  auto framework = std::make_shared<FakeDirectShow>();
  Device device;
  device.mediaTypes = {vistrel::camera::fake::videoInfoType(
      vistrel::camera::fourccSubtype(0x32595559), 1366, 768, 333333)};
  device.frames = vistrel::camera::fake::sequence({picture}, true);
  framework->addDevice(device);
  framework->setScreenBitsPerPixel(24);
  librarySession().useCameraBackend(vistrel::camera::fake::backendOver(framework));

  ASSERT_EQ(OpenFaceCap(0, 0, 1366), VISTREL_OPEN_STARTED);
  ASSERT_TRUE(HostRecorder::waitFor([] { return HostRecorder::instance().images() >= 2; }));
  const ReceivedImage image = HostRecorder::instance().lastImage();
  ASSERT_EQ(image.width, 1366);
  ASSERT_EQ(image.height, 768);
  const struct {
    int x, y;
    cv::Vec3b rgb;
  } probes[] = {{10, 10, {0, 255, 0}},    {1355, 180, {0, 255, 0}}, {10, 300, {0, 0, 255}},
                {670, 760, {0, 0, 255}},  {700, 400, {255, 0, 0}},  {1355, 767, {255, 0, 0}},
                {1355, 200, {255, 0, 0}}, {10, 767, {0, 0, 255}}};
  for (const auto& probe : probes) {
    EXPECT_EQ(rgbAt(image, probe.x, probe.y), probe.rgb)
        << "at " << probe.x << ", " << probe.y << ": " << text(rgbAt(image, probe.x, probe.y));
  }
}

INSTANTIATE_TEST_SUITE_P(ScreenDepths, FrameDelivery, ::testing::Values(8, 16, 24, 32),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "Bits";
                         });

}  // namespace

}  // namespace vistrel
