#include <opencv2/imgproc.hpp>

#include "camera/simulated/simulated_camera.h"

namespace vistrel::camera::simulated {

namespace {

constexpr int kSourceWidth = 640;
constexpr int kSourceHeight = 480;

}  // namespace

FrameSource solidColour(const cv::Scalar& bgr) {
  const cv::Mat picture(kSourceHeight, kSourceWidth, CV_8UC3, bgr);
  return [picture](long) { return picture; };
}

FrameSource movingPicture() {
  cv::Mat background(kSourceHeight, kSourceWidth, CV_8UC3);
  for (int y = 0; y < background.rows; ++y) {
    for (int x = 0; x < background.cols; ++x) {
      background.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x * 255 / kSourceWidth),
                                                 static_cast<uchar>(y * 255 / kSourceHeight), 64);
    }
  }
  return [background](long n) {
    cv::Mat picture = background.clone();
    const int side = 80;
    const int x = static_cast<int>((n * 8) % (kSourceWidth - side));
    cv::rectangle(picture, cv::Rect(x, (kSourceHeight - side) / 2, side, side),
                  cv::Scalar(255, 255, 255), cv::FILLED);
    return picture;
  };
}

FrameSource sequence(std::vector<cv::Mat> frames, bool loop) {
  return [frames = std::move(frames), loop](long n) {
    if (frames.empty() || (!loop && n >= static_cast<long>(frames.size()))) return cv::Mat();
    return frames[static_cast<size_t>(n % static_cast<long>(frames.size()))];
  };
}

std::shared_ptr<SimulatedBackend> makeSimulatedCamera(const std::string& name,
                                                      std::vector<cv::Mat> frames, int fps,
                                                      bool loop) {
  const cv::Size size =
      frames.empty() ? cv::Size(kSourceWidth, kSourceHeight) : frames.front().size();
  const int rate = fps > 0 ? fps : 30;
  SimulatedDevice device;
  device.name = name;
  device.formats = {{size.width, size.height, "YUY2", rate}};
  device.frames = sequence(std::move(frames), loop);
  auto backend = std::make_shared<SimulatedBackend>();
  backend->addDevice(std::move(device));
  return backend;
}

}  // namespace vistrel::camera::simulated
