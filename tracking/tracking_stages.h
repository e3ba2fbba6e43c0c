// The two network stages as the tracking step sees them. The library's stages are FaceDetector
// and FaceLandmarker; tests put scripted stages in their place.
#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "geometry/face_box.h"
#include "landmarks/face_landmarker.h"
#include "landmarks/landmark_model.h"

namespace vistrel {

class DetectorStage {
 public:
  virtual ~DetectorStage() = default;
  // Square boxes ordered by descending score.
  virtual void detect(const cv::Mat& frame, std::vector<FaceBox>& boxes, float scale,
                      float verticalShift) = 0;
};

class LandmarkerStage {
 public:
  virtual ~LandmarkerStage() = default;
  // Writes all 70 points and the dense set (mesh, then irises) in crop pixels, accepted or not;
  // present when the presence score is above presenceThreshold.
  virtual LandmarkPresence run(const cv::Mat& crop, cv::Point3f* landmarks, float presenceThreshold,
                               DenseLandmarks& dense) = 0;
};

}  // namespace vistrel
