// The landmark stage: face presence and the 70 output points of an aligned face crop.
#pragma once

#include <memory>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "session/face_result.h"

class LandmarkModel;

class FaceLandmarker {
 public:
  explicit FaceLandmarker(int threads);
  ~FaceLandmarker();

  // Sets result.hasFace to (presence score > presenceThreshold) and writes all 70 points of
  // `landmarks` in crop pixels, accepted or not.
  void run(const cv::Mat& crop, cv::Point3f* landmarks, FaceResult& result,
           float presenceThreshold);

  bool ready() const;  // the network loaded
  LandmarkModel& model() { return *model_; }

 private:
  std::unique_ptr<LandmarkModel> model_;
};
