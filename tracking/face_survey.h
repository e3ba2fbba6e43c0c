// Every face of one picture, each measured on its own.
#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "geometry/face_box.h"
#include "tracking/face_look.h"
#include "tracking/face_result.h"

namespace vistrel {

struct SurveyedFace {
  cv::Rect detection;  // the detector's box the crop was cut from
  cv::Rect box;        // the face box of the points, as the tracker reports one
  float roll = 0.0f;   // degrees, positive when the face leans counter-clockwise on screen
  cv::Point3f points[kFacePointCount] = {};  // image pixels; z in crop pixels
  cv::Point3f mesh[kMeshWithIrisCount] = {};
};

// For photos and group shots: each detector box gets its own crop, looked at plain and then
// turned by the roll its points show while the face leans in it (FaceLook), with no smoothing
// and nothing carried from one face or one picture to the next. Faces the landmark stage
// rejects are left out; the others keep the detector's order.
class FaceSurvey {
 public:
  explicit FaceSurvey(float presenceThreshold) : look_(presenceThreshold) {}

  void measure(LandmarkerStage& stage, const cv::Mat& image, const std::vector<FaceBox>& boxes,
               std::vector<SurveyedFace>& faces);

 private:
  FaceLook look_;
};

}  // namespace vistrel
