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
#include "frame_recorder.h"

namespace vistrel::camera::v4l2 {
inline namespace v4l2_fixture {

inline camera_tests::ReceivedFrames received;

inline void recordFrame(const Frame& frame) {
  received.record(frame);
}

template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  return received.waitFor(condition, limit);
}

class V4l2Camera : public ::testing::Test {
 protected:
  void SetUp() override {
    received.clear();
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
}  // namespace vistrel::camera::v4l2
