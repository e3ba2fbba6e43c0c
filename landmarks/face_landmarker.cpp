#include "landmarks/face_landmarker.h"

#include "landmarks/landmark_model.h"

FaceLandmarker::FaceLandmarker(int threads) : model_(std::make_unique<LandmarkModel>(threads)) {}

FaceLandmarker::~FaceLandmarker() = default;

void FaceLandmarker::run(const cv::Mat& crop, cv::Point3f* landmarks, FaceResult& result,
                         float presenceThreshold) {
  DenseLandmarks dense{};
  float score = 0.0f;
  model_->infer(crop, dense, score);
  result.hasFace = score > presenceThreshold;
  // Written whether accepted or not, so that the points always belong to this frame.
  if (landmarks != nullptr) LandmarkModel::toLayout(dense, landmarks);
}

bool FaceLandmarker::ready() const {
  return model_->loaded();
}
