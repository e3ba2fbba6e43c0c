#include "track/tracking_run.h"

#include <chrono>

#include <opencv2/imgproc.hpp>

#include "session/tracking_options.h"

bool TrackingRun::start(bool allFaces, const char* options) {
  allFaces_ = allFaces;
  if (!tracker_) {
    auto tracker = std::make_unique<FaceTracker>();
    if (!tracker->createNetworks(1)) return false;
    tracker_ = std::move(tracker);
  }
  tracker_->setOptions(parseTrackingOptions(options));
  tracker_->reset();
  faceState_.reset();
  result_ = FaceResult();
  return true;
}

TrackedFrame TrackingRun::track(const cv::Mat& bgr) {
  cv::cvtColor(bgr, rgb_, bgr.channels() == 4 ? cv::COLOR_BGRA2RGB : cv::COLOR_BGR2RGB);
  const auto begin = std::chrono::steady_clock::now();
  tracker_->track(rgb_, result_);
  const auto end = std::chrono::steady_clock::now();
  TrackedFrame frame;
  frame.result = result_;
  frame.roll = tracker_->roll();
  frame.ms = std::chrono::duration<double, std::milli>(end - begin).count();
  frame.faceState = faceState_.next(*tracker_, rgb_.cols, rgb_.rows);
  frame.unsmoothedAngles = faceState_.lastPose().angles;
  if (allFaces_) {
    frame.surveyed = true;
    tracker_->surveyFaces(rgb_, surveyed_);
    for (const SurveyedFace& face : surveyed_) {
      frame.faces.push_back({face, singleFaceState_.of(face.mesh, rgb_.cols, rgb_.rows)});
    }
  }
  return frame;
}
