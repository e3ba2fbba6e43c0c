// What a host's callbacks received, for tests of the exported interface.
#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "vistrel/vistrel.h"

namespace vistrel {

struct ReceivedImage {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<unsigned char> pixels;
};

// The callbacks are plain function pointers, so the recorder is one static object.
class HostRecorder {
 public:
  static HostRecorder& instance() {
    static HostRecorder recorder;
    return recorder;
  }

  static void onImage(const unsigned char* image, int width, int height, int channels) {
    HostRecorder& r = instance();
    std::lock_guard<std::mutex> lock(r.mutex_);
    ReceivedImage received{width, height, channels,
                           std::vector<unsigned char>(image, image + width * height * channels)};
    r.lastImage_ = std::move(received);
    ++r.images_;
  }

  static void onFaceData(const FaceOpenData* data) {
    HostRecorder& r = instance();
    std::lock_guard<std::mutex> lock(r.mutex_);
    r.records_.push_back(*data);
  }

  void reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    images_ = 0;
    lastImage_ = ReceivedImage();
    records_.clear();
  }
  int images() {
    std::lock_guard<std::mutex> lock(mutex_);
    return images_;
  }
  ReceivedImage lastImage() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastImage_;
  }
  std::vector<FaceOpenData> records() {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }

  // Polls until `done` holds or the time is up; true when it held.
  template <typename Predicate>
  static bool waitFor(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  std::mutex mutex_;
  int images_ = 0;
  ReceivedImage lastImage_;
  std::vector<FaceOpenData> records_;
};

}  // namespace vistrel
