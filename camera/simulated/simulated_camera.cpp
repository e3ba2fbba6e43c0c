#include "camera/simulated/simulated_camera.h"

#include <chrono>
#include <condition_variable>
#include <thread>

#include <opencv2/imgproc.hpp>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace vistrel::camera::simulated {

namespace {

// Pumps the device's pictures into the sink until destroyed or the source runs dry.
class PumpStream final : public CaptureStream {
 public:
  PumpStream(std::shared_ptr<SimulatedBackend::State> state, FrameSource frames, VideoFormat format,
             int fps, FrameSink sink)
      : state_(std::move(state)),
        frames_(std::move(frames)),
        size_(std::abs(format.width), std::abs(format.height)),
        fps_(fps),
        sink_(std::move(sink)) {
    ++state_->streams;
    thread_ = std::thread([this] { pump(); });
  }
  ~PumpStream() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    --state_->streams;
  }

 private:
  void pump() {
#if defined(__linux__)
    // Named as a real camera's thread would be, so that a measurement tells it from the session's.
    pthread_setname_np(pthread_self(), "vt-camera");
#endif
    const auto interval = std::chrono::microseconds(1000000 / fps_);
    auto deadline = std::chrono::steady_clock::now();
    cv::Mat scaled;
    for (long n = 0;; ++n) {
      const cv::Mat picture = frames_ ? frames_(n) : cv::Mat();
      if (picture.empty()) {
        if (sink_) {
          Frame end;
          end.endOfStream = true;
          sink_(end);
        }
        return;
      }
      deliver(picture, n, scaled);
      deadline += interval;
      std::unique_lock<std::mutex> lock(mutex_);
      if (wake_.wait_until(lock, deadline, [this] { return stopping_; })) return;
    }
  }

  void deliver(const cv::Mat& picture, long n, cv::Mat& scaled) {
    if (picture.type() != CV_8UC3 || size_.area() == 0) return;
    const cv::Mat* bgr = &picture;
    if (picture.size() != size_) {
      cv::resize(picture, scaled, size_);
      bgr = &scaled;
    }
    if (sink_) {
      Frame frame;
      frame.data = bgr->data;
      frame.width = bgr->cols;
      frame.height = bgr->rows;
      frame.channels = 3;
      frame.stride = bgr->step;
      frame.rows = RowOrder::topDown;
      frame.timestamp = static_cast<double>(n) / fps_;
      sink_(frame);
    }
    ++state_->frames;
  }

  std::shared_ptr<SimulatedBackend::State> state_;
  FrameSource frames_;
  cv::Size size_;
  int fps_;
  FrameSink sink_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

class SimulatedCamera final : public CameraDevice {
 public:
  SimulatedCamera(std::shared_ptr<SimulatedBackend::State> state, SimulatedDevice device)
      : state_(std::move(state)), device_(std::move(device)) {}
  std::vector<VideoFormat> formats() override { return device_.formats; }
  std::unique_ptr<CaptureStream> start(const VideoFormat& format, int fps,
                                       FrameSink sink) override {
    if (fps <= 0 || format.width == 0 || format.height == 0) return nullptr;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->lastFormat = format;
      state_->lastFps = fps;
    }
    return std::make_unique<PumpStream>(state_, device_.frames, format, fps, std::move(sink));
  }

 private:
  std::shared_ptr<SimulatedBackend::State> state_;
  SimulatedDevice device_;
};

}  // namespace

void SimulatedBackend::addDevice(SimulatedDevice device) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->devices.push_back(std::move(device));
}

VideoFormat SimulatedBackend::lastFormat() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->lastFormat;
}

int SimulatedBackend::lastFps() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->lastFps;
}

bool SimulatedBackend::cameraNames(std::vector<std::string>& names) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  names.clear();
  for (const SimulatedDevice& device : state_->devices) names.push_back(device.name);
  return !state_->devices.empty();
}

std::unique_ptr<CameraDevice> SimulatedBackend::openCamera(int index) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (index < 0 || static_cast<size_t>(index) >= state_->devices.size()) return nullptr;
  return std::make_unique<SimulatedCamera>(state_, state_->devices[index]);
}

}  // namespace vistrel::camera::simulated
