// A frame sink for the camera tests that keeps what it received: the count of frames and of
// stream ends, the newest frame's description and its rows top row first, without padding.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "camera/capture_backend.h"

namespace vistrel::camera::camera_tests {

struct ReceivedFrames {
  std::mutex mutex;
  long frames = 0;
  long ends = 0;
  Frame last;                      // data is null: it is not valid after the call
  std::vector<std::uint8_t> data;  // the newest frame's rows, top row first, without padding

  void clear() {
    std::lock_guard<std::mutex> lock(mutex);
    frames = 0;
    ends = 0;
    data.clear();
  }
  void record(const Frame& frame) {
    std::lock_guard<std::mutex> lock(mutex);
    if (frame.endOfStream) {
      ++ends;
      return;
    }
    ++frames;
    last = frame;
    last.data = nullptr;
    data.clear();
    const std::size_t row = static_cast<std::size_t>(frame.width) * frame.channels;
    for (int y = 0; y < frame.height; ++y) {
      const int source = frame.rows == RowOrder::topDown ? y : frame.height - 1 - y;
      const std::uint8_t* begin = frame.data + frame.stride * source;
      data.insert(data.end(), begin, begin + row);
    }
  }
  // Polls `condition` (called under the lock) until it holds or the time is up.
  template <typename Condition>
  bool waitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (condition()) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
};

}  // namespace vistrel::camera::camera_tests
