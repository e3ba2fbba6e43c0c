#include "tracking/frame_pipeline.h"

namespace vistrel {

FramePipeline::FramePipeline(const FaceStateOptions& faceState)
    : faceStateOptions_(faceState), faceState_(FaceStateEstimator::create(faceState)) {}

void FramePipeline::setOptions(const TrackingOptions& options) {
  tracker_.setOptions(options);
  if (options.verticalFovDegrees == faceStateOptions_.camera.verticalFovDegrees) return;
  faceStateOptions_.camera.verticalFovDegrees = options.verticalFovDegrees;
  faceState_ = FaceStateEstimator::create(faceStateOptions_);
}

void FramePipeline::reset() {
  tracker_.reset();
  tracker_.forgetSmoothing();
  if (faceState_) {
    faceState_->setAutomaticCalibration(tracker_.options().calibration ==
                                        CalibrationMode::automatic);
    faceState_->reset();
  }
  frames_ = 0;
}

void FramePipeline::calibrate() {
  if (faceState_) faceState_->calibrate();
}

VistrelFaceState FramePipeline::process(const cv::Mat& rgb, double captureTime,
                                        FaceResult& result) {
  tracker_.track(rgb, result);
  ++frames_;
  if (!faceState_) return VistrelFaceState{};
  return faceState_->estimate(tracker_.hasMesh() ? tracker_.mesh() : nullptr, rgb.cols, rgb.rows,
                              frames_, captureTime);
}

VistrelFaceState FramePipeline::process(const cv::Mat& rgb, FaceResult& result) {
  return process(rgb, (frames_ + 1) * kAssumedFrameSeconds, result);
}

}  // namespace vistrel
