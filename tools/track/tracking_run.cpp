#include "track/tracking_run.h"

#include <chrono>

#include <opencv2/imgproc.hpp>

#include "interface/library.h"

bool TrackingRun::start() {
  FaceCapManager& session = librarySession();
  if (!session.createModels(1)) return false;
  session.resetFollowing();
  result_ = FaceResult();
  return true;
}

TrackedFrame TrackingRun::track(const cv::Mat& bgr) {
  FaceCapManager& session = librarySession();
  cv::cvtColor(bgr, rgb_, bgr.channels() == 4 ? cv::COLOR_BGRA2RGB : cv::COLOR_BGR2RGB);
  const auto begin = std::chrono::steady_clock::now();
  session.trackFrame(rgb_, result_);
  const auto end = std::chrono::steady_clock::now();
  TrackedFrame frame;
  frame.result = result_;
  frame.roll = session.roll();
  frame.ms = std::chrono::duration<double, std::milli>(end - begin).count();
  return frame;
}
