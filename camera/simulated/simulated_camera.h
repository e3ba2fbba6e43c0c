// Cameras without hardware for tests, tools and demonstrations: each a name, the formats it
// offers and a source of pictures, pumped as top-down BGR frames at the requested frame rate on a
// thread of its own.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "camera/capture_backend.h"

namespace vistrel::camera::simulated {

// Makes the picture of frame number `n` (from 0) as 8-bit BGR, top-down; any size (it is scaled
// to the streamed format's). An empty picture ends the stream.
using FrameSource = std::function<cv::Mat(long n)>;
FrameSource solidColour(const cv::Scalar& bgr);
FrameSource movingPicture();  // a white square moving over a gradient
FrameSource sequence(std::vector<cv::Mat> frames, bool loop);
// An image file (any format OpenCV reads) in library vistrel_camera_image_files, kept out of the
// library hosts load so that it does not bring OpenCV's codecs along. Empty when unreadable.
FrameSource imageFile(const std::string& path);

struct SimulatedDevice {
  std::string name = "Simulated camera";  // UTF-8
  std::vector<VideoFormat> formats = {{640, 480, "YUY2", 30}};
  FrameSource frames = solidColour(cv::Scalar(255, 0, 0));
};

class SimulatedBackend final : public CaptureBackend {
 public:
  // Devices are listed in the order added; a backend without any has no video input at all.
  void addDevice(SimulatedDevice device);

  long framesDelivered() const { return state_->frames; }  // over every stream so far
  bool streaming() const { return state_->streams > 0; }
  // The format and rate of the newest stream started (a zero format before any).
  VideoFormat lastFormat() const;
  int lastFps() const;

  bool cameraNames(std::vector<std::string>& names) override;
  std::unique_ptr<CameraDevice> openCamera(int index) override;

  struct State {
    mutable std::mutex mutex;
    std::vector<SimulatedDevice> devices;
    VideoFormat lastFormat{0, 0, "", 0};
    int lastFps = 0;
    std::atomic<long> frames{0};
    std::atomic<int> streams{0};
  };

 private:
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The common case for tools and end-to-end tests: one camera called `name` (UTF-8) offering the
// frames' size at `fps`, streaming `frames` (BGR, top-down) in a loop or once.
std::shared_ptr<SimulatedBackend> makeSimulatedCamera(const std::string& name,
                                                      std::vector<cv::Mat> frames, int fps,
                                                      bool loop = true);

}  // namespace vistrel::camera::simulated
