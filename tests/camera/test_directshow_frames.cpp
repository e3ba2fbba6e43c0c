// Frames on the DirectShow backend, over the fake DirectShow: the frame contract for each screen
// depth, padded rows, frames of a refused format and the choice of a convertible format.
#include "diagnostics/diagnostic.h"
#include "directshow_fixture.h"

namespace vistrel::camera {
namespace {

// The frame contract: BGR(+filler) bottom-up, channels from the screen depth.
TEST_F(CameraOpen, DeliversTheFrameContractForEachScreenDepth) {
  // Top half red, bottom half blue, 8 x 4 pixels.
  cv::Mat picture(4, 8, CV_8UC3, cv::Scalar(0, 0, 255));
  picture.rowRange(2, 4).setTo(cv::Scalar(255, 0, 0));
  const struct {
    int bits;
    std::vector<std::uint8_t> bottomPixel, topPixel;  // first and last pixel in memory
  } cases[] = {
      {32, {255, 0, 0, 255}, {0, 0, 255, 255}},
      {24, {255, 0, 0}, {0, 0, 255}},
      {16, {0x1F, 0x00}, {0x00, 0x7C}},  // RGB555 words, little-endian
      {8, {29}, {76}},                   // grey levels of blue and red
  };
  for (const auto& c : cases) {
    SetUp();
    framework_ = std::make_shared<FakeDirectShow>();
    Device device = cameraOffering({videoInfoType(kYuy2, 8, 4, 333333)});
    device.frames = fake::sequence({picture}, /*loop=*/true);
    use({device}, c.bits);
    ASSERT_EQ(camera_.open(0, recordFrame, 8, 4, kFps), 0) << c.bits;
    ASSERT_TRUE(waitForFrames(1)) << c.bits;
    camera_.stop();
    const int channels = c.bits / 8;
    std::lock_guard<std::mutex> lock(received.mutex);
    EXPECT_EQ(received.channels, channels);
    EXPECT_EQ(received.rows, RowOrder::bottomUp);
    ASSERT_EQ(received.stride, 8u * channels) << "rows of 8 pixels need no padding";
    ASSERT_EQ(received.last.size(), 8u * 4u * channels);
    const std::vector<std::uint8_t> first(received.last.begin(), received.last.begin() + channels);
    const std::vector<std::uint8_t> last(received.last.end() - channels, received.last.end());
    EXPECT_EQ(first, c.bottomPixel) << c.bits << " bits: the bottom row comes first";
    EXPECT_EQ(last, c.topPixel) << c.bits << " bits";
  }
}

TEST_F(CameraOpen, OtherScreenDepthsFail) {
  use({Device{}}, 15);
  EXPECT_EQ(camera_.open(0, recordFrame, 640, 480, 30), -1);
  expectAllReleased("15-bit screen");
}

struct Diagnostics {
  std::mutex mutex;
  std::vector<std::string> lines;
} diagnostics;

void recordDiagnostic(vistrel::DiagnosticLevel, const char* line) {
  std::lock_guard<std::mutex> lock(diagnostics.mutex);
  diagnostics.lines.push_back(line);
}

TEST_F(CameraOpen, ShortFramesFromARefusedFormatAreDroppedAndSaidOnce) {
  vistrel::setDiagnosticSink(&recordDiagnostic, vistrel::DiagnosticLevel::warning);
  // The device keeps streaming 320x240 while the camera was told 640x480.
  Device device = cameraOffering({videoInfoType(kYuy2, 640, 480, 50000)});
  device.currentFormat = videoInfoType(kYuy2, 320, 240, 50000);
  device.refusesSetFormat = true;
  use({device});
  ASSERT_EQ(camera_.open(0, recordFrame, 640, 480, kFps), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (framework_->framesDelivered() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  camera_.stop();
  vistrel::setDiagnosticSink(nullptr, vistrel::DiagnosticLevel::warning);
  EXPECT_GE(framework_->framesDelivered(), 3);
  EXPECT_EQ(framesReceived(), 0) << "a 320x240 buffer is shorter than 640x480x4";
  std::lock_guard<std::mutex> lock(diagnostics.mutex);
  ASSERT_EQ(diagnostics.lines.size(), 1u) << "said once, not once a frame";
  EXPECT_NE(diagnostics.lines[0].find("640x480x4"), std::string::npos) << diagnostics.lines[0];
}

// Bitmap rows are padded to 4 bytes: a 5-pixel RGB24 row takes 16 bytes, and the sink is told so.
TEST_F(CameraOpen, PaddedRowsArriveWithTheirStride) {
  cv::Mat picture(3, 5, CV_8UC3, cv::Scalar(0, 0, 0));
  for (int x = 0; x < 5; ++x) picture.col(x).setTo(cv::Scalar(10 * x, 100, 200));
  Device device = cameraOffering({videoInfoType(kYuy2, 5, 3, 333333)});
  device.frames = fake::sequence({picture}, /*loop=*/true);
  use({device}, 24);
  ASSERT_EQ(camera_.open(0, recordFrame, 5, 3, kFps), 0);
  ASSERT_TRUE(waitForFrames(1));
  camera_.stop();
  std::lock_guard<std::mutex> lock(received.mutex);
  ASSERT_EQ(received.stride, 16u);
  ASSERT_EQ(received.last.size(), 48u);
  for (int row = 0; row < 3; ++row) {
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(received.last[row * 16 + x * 3], 10 * x) << "row " << row << " pixel " << x;
    }
  }
}

TEST_F(CameraOpen, ChoosesAmongTheFormatsTheGraphCanConvert) {
  const Guid kH264 = fourccSubtype(0x34363248);
  use({cameraOffering(
      {videoInfoType(kH264, 1920, 1080, 333333), videoInfoType(kYuy2, 640, 480, 333333)})});
  ASSERT_EQ(camera_.open(0, recordFrame, 1920, 1080, kFps), 0);
  ASSERT_TRUE(waitForFrames(1));
  camera_.stop();
  const auto setFormat = framework_->callsOf(Step::SetFormat);
  ASSERT_EQ(setFormat.size(), 1u);
  EXPECT_EQ(setFormat[0].detail, "YUY2 640x480@50000");
  EXPECT_EQ(received.width, 640);
}

}  // namespace
}  // namespace vistrel::camera
