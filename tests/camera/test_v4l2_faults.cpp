// V4L2 devices that misbehave: a device unplugged while streaming, signals, formats refused or
// padded, sizes no camera has, and empty frames at the start. Each must leave the camera sound.
#include <linux/videodev2.h>

#include "support/recorded_diagnostics.h"
#include "v4l2_fixture.h"

namespace vistrel::camera::v4l2 {
namespace {

using vistrel::DiagnosticLevel;

class V4l2Faults : public V4l2Camera {
 protected:
  void offerYuyv(std::vector<v4l2_frmsize_discrete> sizes) {
    node_->offers = {{V4L2_PIX_FMT_YUYV, std::move(sizes), {{1, 30}}}};
  }
  // Top half red, bottom half blue, within `tolerance` (YUV rounds).
  static void expectUprightTestPicture(const std::string& why, int tolerance) {
    std::lock_guard<std::mutex> lock(received.mutex);
    const int width = received.last.width, height = received.last.height;
    ASSERT_EQ(received.data.size(), static_cast<size_t>(width) * height * 3) << why;
    const int red[] = {0, 0, 255}, blue[] = {255, 0, 0};
    for (int y : {0, height / 2 - 1, height / 2, height - 1}) {
      for (int x : {0, width / 2, width - 1}) {
        const std::uint8_t* pixel = received.data.data() + (y * width + x) * 3;
        const int* want = y < height / 2 ? red : blue;
        for (int k = 0; k < 3; ++k) {
          EXPECT_NEAR(pixel[k], want[k], tolerance) << why << " at " << x << ", " << y;
        }
      }
    }
  }
};

// Unplugged, a device answers poll at once and every call with ENODEV: the stream ends, the sink
// hears of it once, and nothing spins.
TEST_F(V4l2Faults, UnpluggedDeviceEndsTheStreamOnce) {
  RecordedDiagnostics diagnostics(DiagnosticLevel::error);
  offerYuyv({{64, 48}});
  use();
  ASSERT_EQ(camera_.open(0, recordFrame, 64, 48, 30), 0);
  ASSERT_TRUE(waitFor([] { return received.frames >= 2; }));
  node_->gone = true;
  ASSERT_TRUE(waitFor([] { return received.ends == 1; }, std::chrono::seconds(2)));
  const long calls = node_->callsWhileGone;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(node_->callsWhileGone, calls) << "the capture thread has stopped calling";
  EXPECT_LT(calls, 60) << "it gave up at once, not after millions of calls";
  camera_.stop();
  EXPECT_EQ(received.ends, 1);
  EXPECT_FALSE(diagnostics.containing("VIDIOC_DQBUF: No such device").empty());
  EXPECT_EQ(camera_.countCameras(), -1) << "a gone device is not listed";
  node_->gone = false;  // plugged in again
  ASSERT_EQ(camera_.open(0, recordFrame, 64, 48, 30), 0);
  const long before = received.frames;
  EXPECT_TRUE(waitFor([before] { return received.frames > before; }));
  camera_.stop();
  EXPECT_EQ(node_->openDescriptors, 0);
}

// A signal interrupts poll or an ioctl now and then; the call is made again.
TEST_F(V4l2Faults, InterruptedCallsAreRetried) {
  const struct {
    const char* why;
    int polls, ioctls;
  } cases[] = {{"poll", 60, 0}, {"ioctl", 0, 3}, {"both", 60, 5}};  // more than a stream survives
  for (const auto& c : cases) {
    SetUp();
    offerYuyv({{64, 48}});
    node_->pollInterruptions = c.polls;
    node_->ioctlInterruptions = c.ioctls;  // the first calls: listing, negotiation
    use();
    ASSERT_EQ(camera_.open(0, recordFrame, 64, 48, 30), 0) << c.why;
    EXPECT_TRUE(waitFor([] { return received.frames >= 3; })) << c.why;
    camera_.stop();
    EXPECT_EQ(received.ends, 0) << c.why;
    EXPECT_EQ(node_->pollInterruptions + node_->ioctlInterruptions, 0) << c.why;
  }
}

// Drivers keep the size or pixel format they can do; everything is sized from their answer.
TEST_F(V4l2Faults, FormatTheDeviceKeptIsReadBack) {
  const struct {
    const char* why;
    std::function<void(v4l2_pix_format&)> adjust;
    int opened;
    int width, height;
  } cases[] = {
      {"smaller", [](v4l2_pix_format& p) { p.width = 32, p.height = 24; }, 0, 32, 24},
      {"larger", [](v4l2_pix_format& p) { p.width = 128, p.height = 96; }, 0, 128, 96},
      {"another pixel format", [](v4l2_pix_format& p) { p.pixelformat = V4L2_PIX_FMT_RGB24; }, 0,
       64, 48},
      {"undecodable", [](v4l2_pix_format& p) { p.pixelformat = V4L2_PIX_FMT_NV12; }, -1, 0, 0},
      {"zero wide", [](v4l2_pix_format& p) { p.width = 0; }, -1, 0, 0},
      {"huge", [](v4l2_pix_format& p) { p.width = p.height = 65535; }, -1, 0, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    RecordedDiagnostics diagnostics(DiagnosticLevel::error);
    offerYuyv({{64, 48}});
    node_->offers.push_back({V4L2_PIX_FMT_RGB24, {{64, 48}}, {{1, 30}}});
    node_->adjust = c.adjust;
    use();
    ASSERT_EQ(camera_.open(0, recordFrame, 64, 48, 30), c.opened) << c.why;
    EXPECT_EQ(node_->openDescriptors, c.opened == 0 ? 1 : 0) << c.why;
    if (c.opened != 0) {
      EXPECT_FALSE(diagnostics.containing("cannot be streamed").empty()) << c.why;
      continue;
    }
    ASSERT_TRUE(waitForFrame()) << c.why;
    camera_.stop();
    EXPECT_EQ(received.last.width, c.width) << c.why;
    EXPECT_EQ(received.last.height, c.height) << c.why;
    expectUprightTestPicture(c.why, 12);
  }
}

// bytesperline larger than a row: each row starts there, not right after the last pixel.
TEST_F(V4l2Faults, DriverRowStrideIsHonoured) {
  for (const std::uint32_t format : {V4L2_PIX_FMT_BGR24, V4L2_PIX_FMT_YUYV}) {
    SetUp();
    node_->offers = {{format, {{32, 16}}, {{1, 30}}}};
    node_->current.pixelformat = format;
    node_->paddedBytesPerLine = 32 * 3 + 40;
    use();
    ASSERT_EQ(camera_.open(0, recordFrame, 32, 16, 30), 0);
    ASSERT_TRUE(waitForFrame());
    camera_.stop();
    expectUprightTestPicture(fourccName(format), format == V4L2_PIX_FMT_YUYV ? 12 : 0);
  }
}

TEST_F(V4l2Faults, SizesNoCameraHasArePassedOver) {
  offerYuyv({{0, 256}, {65535, 65535}, {20000, 100}, {640, 480}, {100, 0}});
  use();
  ASSERT_EQ(camera_.open(0, recordFrame, 65535, 65535, 30), 0);
  ASSERT_TRUE(waitForFrame());
  camera_.stop();
  ASSERT_EQ(node_->setFormats.size(), 1u);
  EXPECT_EQ(node_->setFormats[0].width, 640u) << "the only size of a webcam";

  SetUp();
  offerYuyv({{0, 256}, {65535, 65535}});
  use();
  EXPECT_EQ(camera_.open(0, recordFrame, 640, 480, 30), -1) << "nothing usable is offered";
  EXPECT_EQ(node_->openDescriptors, 0);
}

// Cameras warming up send empty or cut frames; the first is said (once), the rest dropped.
TEST_F(V4l2Faults, EmptyFramesAtTheStartAreSaidOnce) {
  RecordedDiagnostics diagnostics;
  offerYuyv({{64, 48}});
  node_->frameBytes = [](long n) {
    if (n < 3) return std::vector<std::uint8_t>{};
    if (n < 6) return std::vector<std::uint8_t>(100, 0);
    return encode(V4L2_PIX_FMT_YUYV, testPicture(64, 48));
  };
  use();
  ASSERT_EQ(camera_.open(0, recordFrame, 64, 48, 30), 0);
  ASSERT_TRUE(waitForFrame());
  camera_.stop();
  EXPECT_EQ(diagnostics.containing("was dropped").size(), 1u);
  EXPECT_GE(node_->framesSent, 7);
}

}  // namespace
}  // namespace vistrel::camera::v4l2
