// The DirectShow backend on a graph as wine builds one: no converter from a camera's YUY2 or
// RGB24 to the screen's RGB, so the camera's own frames are taken; and a device that goes away
// while streaming, reported by EC_DEVICE_LOST.
#include "directshow_fixture.h"

namespace vistrel::camera {
namespace {

std::atomic<long> endsOfStream{0};

void recordFrameOrEnd(const Frame& frame) {
  if (frame.endOfStream) {
    ++endsOfStream;
    return;
  }
  recordFrame(frame);
}

// Top half red, bottom half blue, as in the frame contract's test.
cv::Mat redOverBlue(int width, int height) {
  cv::Mat picture(height, width, CV_8UC3, cv::Scalar(0, 0, 255));
  picture.rowRange(height / 2, height).setTo(cv::Scalar(255, 0, 0));
  return picture;
}

TEST_F(CameraOpen, WithoutAConverterTheCamerasOwnFramesAreTaken) {
  const struct {
    const char* subtype;
    Guid guid;
    RowOrder rows;
    std::size_t stride;  // of 6 pixels: RGB24 rows are padded to 4 bytes, YUY2 is converted
    int tolerance;       // YUY2 keeps colours to a few levels
  } cases[] = {
      {"YUY2", kYuy2, RowOrder::topDown, 18, 3},
      {"RGB24", guids::kSubtypeRgb24, RowOrder::bottomUp, 20, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    framework_ = std::make_shared<FakeDirectShow>();
    framework_->setConverters(false);
    Device device = cameraOffering({videoInfoType(c.guid, 6, 4, 333333)});
    device.frames = fake::sequence({redOverBlue(6, 4)}, /*loop=*/true);
    use({device}, 32);
    ASSERT_EQ(camera_.open(0, recordFrame, 6, 4, kFps), 0) << c.subtype;
    ASSERT_TRUE(waitForFrames(2)) << c.subtype;
    camera_.stop();
    expectAllReleased(c.subtype);

    const std::vector<fake::Call> typed = framework_->callsOf(Step::SetMediaType);
    ASSERT_EQ(typed.size(), 2u) << c.subtype;
    EXPECT_EQ(typed[0].detail, "RGB32") << "the screen's RGB first";
    EXPECT_EQ(typed[1].detail, c.subtype) << "then, in a new graph, the camera's own";
    EXPECT_EQ(framework_->created(Object::FilterGraph), 2) << c.subtype;

    std::lock_guard<std::mutex> lock(received.mutex);
    EXPECT_EQ(received.channels, 3) << c.subtype;
    EXPECT_EQ(received.rows, c.rows) << c.subtype;
    ASSERT_EQ(received.stride, c.stride) << c.subtype;
    ASSERT_EQ(received.last.size(), c.stride * 4) << c.subtype;
    const std::uint8_t* firstRow = received.last.data();
    const std::uint8_t* lastRow = received.last.data() + c.stride * 3;
    const std::uint8_t* top = c.rows == RowOrder::topDown ? firstRow : lastRow;
    const std::uint8_t* bottom = c.rows == RowOrder::topDown ? lastRow : firstRow;
    const int red[] = {0, 0, 255}, blue[] = {255, 0, 0};
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(top[k], red[k], c.tolerance) << c.subtype << " top, byte " << k;
      EXPECT_NEAR(bottom[k], blue[k], c.tolerance) << c.subtype << " bottom, byte " << k;
    }
  }
}

TEST_F(CameraOpen, WithoutAConverterOtherSubtypesStillFail) {
  framework_->setConverters(false);
  use({cameraOffering({videoInfoType(kMjpg, 640, 480, 333333)})});
  EXPECT_EQ(camera_.open(0, recordFrame, 640, 480, kFps), -1);
  EXPECT_EQ(framework_->callsOf(Step::RenderStream).size(), 1u) << "no second graph for MJPG";
  expectAllReleased("MJPG without a decoder");
}

TEST_F(CameraOpen, ALostDeviceEndsTheStreamOnce) {
  endsOfStream = 0;
  use({Device{}});
  ASSERT_EQ(camera_.open(0, recordFrameOrEnd, 640, 480, kFps), 0);
  ASSERT_TRUE(waitForFrames(3));
  framework_->loseDevice();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (endsOfStream == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(endsOfStream.load(), 1);
  const long frames = framesReceived();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(framesReceived(), frames) << "no frame after the end";
  camera_.stop();
  EXPECT_EQ(endsOfStream.load(), 1) << "stopping says nothing more";
  expectAllReleased("after a lost device");
}

}  // namespace
}  // namespace vistrel::camera
