// The simulated camera behind vtCap: listing, the format chosen, and its frames pumped top-down
// at the requested rate until the source runs dry.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "camera/simulated/simulated_camera.h"
#include "camera/vt_cap.h"
#include "frame_recorder.h"

namespace vistrel::camera::simulated {
namespace {

camera_tests::ReceivedFrames received;

void recordFrame(const Frame& frame) {
  received.record(frame);
}

template <typename Condition>
bool waitFor(Condition condition) {
  return received.waitFor(condition);
}

class SimulatedCamera : public ::testing::Test {
 protected:
  void SetUp() override { received.clear(); }
};

TEST_F(SimulatedCamera, PlaysASequenceOnceTopDownAndSaysWhenItEnds) {
  std::vector<cv::Mat> frames;
  for (int i = 0; i < 3; ++i) {
    cv::Mat frame(4, 4, CV_8UC3, cv::Scalar(i, i, i));
    frame.row(0).setTo(cv::Scalar(100 + i, 0, 0));  // the top row
    frames.push_back(frame);
  }
  auto backend = makeSimulatedCamera("Sequence", frames, 200, /*loop=*/false);
  vtCap camera(backend);
  ASSERT_EQ(camera.countCameras(), 1);
  ASSERT_EQ(camera.open(0, recordFrame, 640, 480, 200), 0);
  ASSERT_TRUE(waitFor([] { return received.ends == 1; })) << "the end of the sequence is said";
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  camera.stop();
  std::lock_guard<std::mutex> lock(received.mutex);
  EXPECT_EQ(received.frames, 3);
  EXPECT_EQ(received.ends, 1);
  EXPECT_EQ(received.last.width, 4) << "the only size offered";
  EXPECT_EQ(received.last.channels, 3);
  EXPECT_EQ(received.last.stride, 12u);
  EXPECT_EQ(received.last.rows, RowOrder::topDown);
  EXPECT_EQ(received.data[0], 102) << "the top row of the last frame comes first";
  EXPECT_EQ(backend->framesDelivered(), 3);
}

TEST_F(SimulatedCamera, StreamsTheNearestFormatAtTheRequestedRate) {
  auto backend = std::make_shared<SimulatedBackend>();
  SimulatedDevice device;
  device.name = "Two sizes";
  device.formats = {{320, 240, "YUY2", 30}, {1280, 720, "MJPG", 30}};
  backend->addDevice(device);
  vtCap camera(backend);
  ASSERT_EQ(camera.open(0, recordFrame, 1280, 720, 60), 0);
  ASSERT_TRUE(waitFor([] { return received.frames >= 2; }));
  EXPECT_FALSE(camera.open(1, recordFrame, 640, 480, 30) == 0) << "one camera only";
  camera.stop();
  EXPECT_EQ(backend->lastFormat(), (VideoFormat{1280, 720, "MJPG", 30}));
  EXPECT_EQ(backend->lastFps(), 60);
  EXPECT_EQ(received.last.width, 1280) << "pictures are scaled to the format";
  EXPECT_FALSE(backend->streaming());
}

TEST_F(SimulatedCamera, WithoutDevicesThereIsNoVideoInput) {
  vtCap camera(std::make_shared<SimulatedBackend>());
  EXPECT_EQ(camera.countCameras(), -1);
  char buffer[16];
  int length = sizeof buffer;
  EXPECT_EQ(camera.listCameras(buffer, &length), -1);
  EXPECT_EQ(camera.open(0, recordFrame, 640, 480, 30), -1);
}

}  // namespace
}  // namespace vistrel::camera::simulated
