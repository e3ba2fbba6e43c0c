// The two network stages as the tracking step sees them. The library's stages are FaceDetector
// and FaceLandmarker; tests put scripted stages in their place.
#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "geometry/face_box.h"
#include "session/face_result.h"

class DetectorStage {
 public:
  virtual ~DetectorStage() = default;
  // Square boxes ordered by descending score; always 0.
  virtual int detect(const cv::Mat& frame, std::vector<FaceBox>& boxes, float scale,
                     float verticalShift) = 0;
};

class LandmarkerStage {
 public:
  virtual ~LandmarkerStage() = default;
  // Sets result.hasFace from the presence score and writes all 70 points in crop pixels.
  virtual void run(const cv::Mat& crop, cv::Point3f* landmarks, FaceResult& result,
                   float presenceThreshold) = 0;
};
