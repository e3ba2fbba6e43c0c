#include "landmarks/face_landmarker.h"

#include "landmarks/landmark_model.h"

namespace vistrel {

FaceLandmarker::FaceLandmarker(int threads) : model_(std::make_unique<LandmarkModel>(threads)) {}

FaceLandmarker::~FaceLandmarker() = default;

LandmarkPresence FaceLandmarker::run(const cv::Mat& crop, cv::Point3f* landmarks,
                                     float presenceThreshold, DenseLandmarks* dense) {
  DenseLandmarks local;
  DenseLandmarks& target = dense != nullptr ? *dense : local;
  target = DenseLandmarks{};  // a failed run leaves zeros, never the previous crop's points
  LandmarkPresence presence;
  model_->infer(crop, target, presence.score);
  presence.present = presence.score > presenceThreshold;
  // Written whether accepted or not, so that the points always belong to this frame.
  if (landmarks != nullptr) LandmarkModel::toLayout(target, landmarks);
  return presence;
}

bool FaceLandmarker::ready() const {
  return model_->loaded();
}

}  // namespace vistrel
