// The fixture of the DirectShow backend's camera tests: a vtCap over the fake DirectShow and a
// sink that records what it received.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera/vt_cap.h"
#include "fake_directshow/fake_directshow.h"

namespace vistrel::camera {
inline namespace directshow_fixture {

using fake::Device;
using fake::FakeDirectShow;
using fake::Object;
using fake::Step;
using fake::videoInfoType;

inline const Guid kYuy2 = fourccSubtype(0x32595559);
inline const Guid kMjpg = fourccSubtype(0x47504A4D);

// What the sink saw; a plain function pointer needs a global.
struct Received {
  std::mutex mutex;
  long frames = 0;
  int width = 0, height = 0, channels = 0;
  std::size_t stride = 0;
  RowOrder rows = RowOrder::topDown;
  std::vector<std::uint8_t> last;  // every byte of the newest frame, padding included
  std::atomic<bool> cameraStopped{false};
  std::atomic<long> afterStop{0};
};
inline Received received;

inline void recordFrame(const Frame& frame) {
  if (received.cameraStopped) ++received.afterStop;
  std::lock_guard<std::mutex> lock(received.mutex);
  ++received.frames;
  received.width = frame.width;
  received.height = frame.height;
  received.channels = frame.channels;
  received.stride = frame.stride;
  received.rows = frame.rows;
  received.last.assign(frame.data, frame.data + frame.stride * frame.height);
}

inline long framesReceived() {
  std::lock_guard<std::mutex> lock(received.mutex);
  return received.frames;
}

inline bool waitForFrames(long count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (framesReceived() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Fast enough for tests: 200 frames a second.
constexpr int kFps = 200;

inline Device cameraOffering(std::vector<MediaType> types) {
  Device device;
  device.mediaTypes = std::move(types);
  return device;
}

class CameraOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard<std::mutex> lock(received.mutex);
    received.frames = 0;
    received.last.clear();
    received.cameraStopped = false;
    received.afterStop = 0;
  }
  void use(std::vector<Device> devices, int screenBits = 32) {
    for (Device& device : devices) framework_->addDevice(std::move(device));
    framework_->setScreenBitsPerPixel(screenBits);
    camera_.useBackend(fake::backendOver(framework_));
  }
  // Whatever the camera did, COM's rules held (see FakeDirectShow::comFaults).
  void TearDown() override {
    for (const std::string& fault : framework_->comFaults()) ADD_FAILURE() << fault;
  }
  // Every object the framework handed out is gone, and with them this thread's COM.
  void expectAllReleased(const std::string& why) {
    for (int kind = 0; kind < fake::kObjectKinds; ++kind) {
      EXPECT_EQ(framework_->alive(static_cast<Object>(kind)), 0) << why << ", object kind " << kind;
    }
    EXPECT_EQ(framework_->com().camera, 0) << why << ": COM given back on this thread";
    for (const std::string& fault : framework_->comFaults()) ADD_FAILURE() << why << ": " << fault;
  }

  std::shared_ptr<FakeDirectShow> framework_ = std::make_shared<FakeDirectShow>();
  vtCap camera_;
};

}  // namespace directshow_fixture
}  // namespace vistrel::camera
