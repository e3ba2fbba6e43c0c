// The V4L2 backend over a fake device node: enumeration, catalogue, negotiation, conversion.
#include "camera/v4l2/frame_decoder.h"
#include "first_device_catalogue.h"
#include "v4l2_fixture.h"

namespace vistrel::camera::v4l2 {
namespace {

TEST_F(V4l2Camera, ListsCaptureNodesByCardName) {
  node_->offers = {{V4L2_PIX_FMT_YUYV, {{640, 480}}, {{1, 30}}}};
  use();
  std::vector<char> buffer(256);
  int length = static_cast<int>(buffer.size());
  ASSERT_EQ(camera_.listCameras(buffer.data(), &length), 1) << "the metadata node is no camera";
  EXPECT_EQ(std::string(buffer.data(), length),
            "[{\"camera_index\":0,\"camera_name\":\"Fake Cam \\u00e9\"}]\n");
  EXPECT_EQ(node_->openDescriptors, 0);
}

TEST_F(V4l2Camera, CatalogueFromFormatsSizesAndIntervals) {
  node_->offers = {
      {V4L2_PIX_FMT_YUYV, {{640, 480}, {1280, 720}}, {{1, 30}, {1, 15}}},
      {V4L2_PIX_FMT_MJPEG, {}, {{1, 60}}},
  };
  V4l2Backend backend(node_);
  std::vector<VideoFormat> catalogue;
  ASSERT_TRUE(firstDeviceCatalogue(backend, catalogue));
  const std::vector<VideoFormat> expected = {
      {640, 480, "YUYV", 30},  {640, 480, "YUYV", 15},  {1280, 720, "YUYV", 30},
      {1280, 720, "YUYV", 15}, {320, 240, "MJPG", 60},  {640, 480, "MJPG", 60},
      {800, 600, "MJPG", 60},  {1024, 768, "MJPG", 60}, {1280, 720, "MJPG", 60},
      {1280, 960, "MJPG", 60}, {1920, 1080, "MJPG", 60}};
  EXPECT_EQ(catalogue, expected);
  EXPECT_EQ(node_->openDescriptors, 0);
}

TEST_F(V4l2Camera, NegotiatesTheNearestSizeAndRate) {
  node_->offers = {{V4L2_PIX_FMT_YUYV, {{640, 480}, {1280, 720}}, {{1, 30}}}};
  use();
  ASSERT_EQ(camera_.open(0, recordFrame, 1920, 1080, 60), 0);
  ASSERT_TRUE(waitForFrame());
  camera_.stop();
  ASSERT_EQ(node_->setFormats.size(), 1u);
  EXPECT_EQ(node_->setFormats[0].width, 1280u);
  EXPECT_EQ(node_->setFormats[0].height, 720u);
  EXPECT_EQ(node_->setFormats[0].pixelformat, V4L2_PIX_FMT_YUYV);
  ASSERT_EQ(node_->setIntervals.size(), 1u);
  EXPECT_EQ(node_->setIntervals[0].numerator * 10000000ull / node_->setIntervals[0].denominator,
            166666u);
  EXPECT_EQ(received.last.width, 1280);
  EXPECT_EQ(received.last.height, 720);
  EXPECT_EQ(node_->openDescriptors, 0);
}

// The chosen entry's pixel format is set with its size, whatever the device was streaming.
TEST_F(V4l2Camera, SetsThePixelFormatOfTheChosenEntry) {
  node_->offers = {{V4L2_PIX_FMT_YUYV, {{640, 480}}, {{1, 30}}},
                   {V4L2_PIX_FMT_MJPEG, {{1280, 720}}, {{1, 30}}}};
  use();
  ASSERT_EQ(camera_.open(0, recordFrame, 1280, 720, 30), 0);
  ASSERT_TRUE(waitForFrame());
  camera_.stop();
  ASSERT_EQ(node_->setFormats.size(), 1u);
  EXPECT_EQ(node_->setFormats[0].pixelformat, V4L2_PIX_FMT_MJPEG);
  EXPECT_EQ(received.last.width, 1280);
}

// Each pixel format arrives as BGR, top row first.
TEST_F(V4l2Camera, ConvertsEachPixelFormatIntoTopDownBgr) {
  const struct {
    std::uint32_t pixelFormat;
    int tolerance;
  } cases[] = {{V4L2_PIX_FMT_YUYV, 12},
               {V4L2_PIX_FMT_MJPEG, 24},
               {V4L2_PIX_FMT_RGB24, 0},
               {V4L2_PIX_FMT_BGR24, 0}};
  for (const auto& c : cases) {
    SetUp();
    node_->offers = {{c.pixelFormat, {{32, 16}}, {{1, 30}}}};
    node_->current.pixelformat = c.pixelFormat;
    use();
    ASSERT_EQ(camera_.open(0, recordFrame, 32, 16, 30), 0) << c.pixelFormat;
    ASSERT_TRUE(waitForFrame()) << c.pixelFormat;
    camera_.stop();
    std::lock_guard<std::mutex> lock(received.mutex);
    ASSERT_EQ(received.last.channels, 3);
    EXPECT_EQ(received.last.rows, RowOrder::topDown);
    ASSERT_EQ(received.data.size(), 32u * 16u * 3u);
    const std::uint8_t* top = received.data.data();                                // red
    const std::uint8_t* bottom = received.data.data() + received.data.size() - 3;  // blue
    const int expectedBottom[] = {255, 0, 0}, expectedTop[] = {0, 0, 255};
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(bottom[k], expectedBottom[k], c.tolerance) << c.pixelFormat << " byte " << k;
      EXPECT_NEAR(top[k], expectedTop[k], c.tolerance) << c.pixelFormat << " byte " << k;
    }
  }
}

TEST_F(V4l2Camera, UnconvertibleFormatFailsTheOpen) {
  node_->offers = {{V4L2_PIX_FMT_NV12, {{640, 480}}, {{1, 30}}}};
  node_->current.pixelformat = V4L2_PIX_FMT_NV12;
  use();
  EXPECT_EQ(camera_.open(0, recordFrame, 640, 480, 30), -1);
  EXPECT_EQ(node_->openDescriptors, 0);
}

TEST(FrameDecoder, RejectsShortAndUnknownBuffers) {
  const cv::Mat picture = testPicture(4, 2);
  const auto yuyv = encode(V4L2_PIX_FMT_YUYV, picture);
  FrameDecoder decoder;
  cv::Mat bgr;
  EXPECT_TRUE(decoder.decode(V4L2_PIX_FMT_YUYV, yuyv.data(), yuyv.size(), 4, 2, 0, bgr));
  EXPECT_EQ(bgr.size(), cv::Size(4, 2));
  EXPECT_FALSE(decoder.decode(V4L2_PIX_FMT_YUYV, yuyv.data(), yuyv.size() - 1, 4, 2, 0, bgr));
  EXPECT_FALSE(decoder.decode(V4L2_PIX_FMT_NV12, yuyv.data(), yuyv.size(), 4, 2, 0, bgr));
  const std::uint8_t garbage[16] = {1, 2, 3};
  EXPECT_FALSE(decoder.decode(V4L2_PIX_FMT_MJPEG, garbage, sizeof garbage, 4, 2, 0, bgr));
}

TEST(V4l2Smoke, RealDeviceDeliversAFrame) {
  vtCap camera;  // the platform backend: V4L2 on the system's nodes
  if (camera.countCameras() <= 0) GTEST_SKIP() << "no V4L2 capture device on this machine";
  {
    std::lock_guard<std::mutex> lock(received.mutex);
    received.frames = 0;
  }
  ASSERT_EQ(camera.open(0, recordFrame, 640, 480, 30), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  long frames = 0;
  while (frames == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard<std::mutex> lock(received.mutex);
    frames = received.frames;
  }
  camera.stop();
  EXPECT_GT(frames, 0);
}

}  // namespace
}  // namespace vistrel::camera::v4l2
