#include "tracking/face_survey.h"

#include "geometry/face_geometry.h"

namespace vistrel {

namespace {

constexpr float kFaceBoxScale = 1.3f;

}  // namespace

void FaceSurvey::measure(LandmarkerStage& stage, const cv::Mat& image,
                         const std::vector<FaceBox>& boxes, std::vector<SurveyedFace>& faces) {
  faces.clear();
  for (const FaceBox& b : boxes) {
    SurveyedFace face;
    face.detection = cv::Rect(b.x, b.y, b.width, b.height);
    cv::Point2f upright[kFacePointCount];
    float roll = 0.0f;
    int refinements = 0;
    if (!look_.look(stage, image, face.detection, roll, face.points, upright) ||
        !look_.refine(stage, image, face.detection, roll, face.points, upright, refinements)) {
      continue;
    }
    look_.placeMesh(face.detection, roll, face.mesh);
    for (int k = 0; k < kFacePointCount; ++k) {
      face.points[k].x = static_cast<float>(face.detection.x) + upright[k].x;
      face.points[k].y = static_cast<float>(face.detection.y) + upright[k].y;
    }
    face.box = boxFromPoints(face.points, kFacePointCount, kFaceBoxScale);
    face.roll = uprightRoll(upright);
    faces.push_back(face);
  }
}

}  // namespace vistrel
