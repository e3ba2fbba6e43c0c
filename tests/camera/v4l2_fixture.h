// The fixture of the V4L2 backend's tests: a vtCap over the fake node and a sink that records
// what it received.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "camera/v4l2/v4l2_backend.h"
#include "camera/vt_cap.h"
#include "fake_v4l2_node.h"

namespace vtcamera::v4l2 {
inline namespace v4l2_fixture {

struct Received {
  std::mutex mutex;
  long frames = 0;
  long ends = 0;
  Frame last;
  std::vector<std::uint8_t> data;  // the newest frame's rows, top row first, without padding
};
inline Received received;

inline void recordFrame(const Frame& frame) {
  std::lock_guard<std::mutex> lock(received.mutex);
  if (frame.endOfStream) {
    ++received.ends;
    return;
  }
  ++received.frames;
  received.last = frame;
  received.last.data = nullptr;
  received.data.clear();
  const std::size_t row = static_cast<std::size_t>(frame.width) * frame.channels;
  for (int y = 0; y < frame.height; ++y) {
    const int source = frame.rows == RowOrder::topDown ? y : frame.height - 1 - y;
    const std::uint8_t* begin = frame.data + frame.stride * source;
    received.data.insert(received.data.end(), begin, begin + row);
  }
}

template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard<std::mutex> lock(received.mutex);
      if (condition()) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

class V4l2Camera : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard<std::mutex> lock(received.mutex);
    received.frames = 0;
    received.ends = 0;
    received.data.clear();
    node_->current = {};
    node_->current.width = 640;
    node_->current.height = 480;
    node_->current.pixelformat = V4L2_PIX_FMT_YUYV;
  }
  void use() { camera_.useBackend(std::make_shared<V4l2Backend>(node_)); }
  bool waitForFrame() {
    return waitFor([] { return received.frames > 0; });
  }

  std::shared_ptr<FakeNode> node_ = std::make_shared<FakeNode>();
  vtCap camera_{nullptr};
};

}  // namespace v4l2_fixture
}  // namespace vtcamera::v4l2
