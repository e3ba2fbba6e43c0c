#include "track/tracking_run.h"

#include <chrono>

#include <opencv2/imgproc.hpp>

#include "tracking/tracking_options.h"

namespace vistrel {

bool TrackingRun::start(bool allFaces, const char* options) {
  allFaces_ = allFaces;
  if (!pipeline_) {
    auto pipeline = std::make_unique<FramePipeline>(cameraViewFaceState());
    if (!pipeline->tracker().createNetworks(1)) return false;
    pipeline_ = std::move(pipeline);
  }
  const TrackingOptions parsed = parseTrackingOptions(options);
  pipeline_->setOptions(parsed);
  rate_.restart(parsed.trackedFps);
  timed_ = parsed.trackedFps > 0;
  last_ = TrackedFrame();
  pipeline_->reset();
  result_ = FaceResult();
  return true;
}

TrackedFrame TrackingRun::track(const cv::Mat& bgr, double seconds) {
  if (!rate_.admit(seconds, 0)) {
    TrackedFrame held = last_;
    held.ms = 0.0;
    held.tracked = false;
    return held;
  }
  cv::cvtColor(bgr, rgb_, bgr.channels() == 4 ? cv::COLOR_BGRA2RGB : cv::COLOR_BGR2RGB);
  const auto begin = std::chrono::steady_clock::now();
  TrackedFrame frame;
  // With a rate the tracked frames are uneven steps apart: the face state's filters get the
  // frames' own times.
  frame.faceState =
      timed_ ? pipeline_->process(rgb_, seconds, result_) : pipeline_->process(rgb_, result_);
  const auto end = std::chrono::steady_clock::now();
  frame.result = result_;
  frame.roll = pipeline_->tracker().roll();
  frame.step = pipeline_->tracker().lastStep();
  frame.ms = std::chrono::duration<double, std::milli>(end - begin).count();
  const FaceStateEstimator* estimator = pipeline_->faceState();
  if (estimator != nullptr) frame.unsmoothedAngles = estimator->lastPose().angles;
  if (allFaces_) {
    frame.surveyed = true;
    pipeline_->tracker().surveyFaces(rgb_, surveyed_);
    for (const SurveyedFace& face : surveyed_) {
      frame.faces.push_back({face, singleFaceState_.of(face.mesh, rgb_.cols, rgb_.rows)});
    }
  }
  last_ = frame;
  return frame;
}

}  // namespace vistrel
