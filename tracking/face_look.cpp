#include "tracking/face_look.h"

#include "geometry/face_geometry.h"
#include "tracking/track_frame.h"

namespace vistrel {

namespace {

constexpr int kLeftInnerEyeCorner = 39;
constexpr int kRightInnerEyeCorner = 42;

}  // namespace

float uprightRoll(const cv::Point2f* upright) {
  return limitRoll(rollAngle(upright[kLeftInnerEyeCorner], upright[kRightInnerEyeCorner]));
}

bool FaceLook::look(LandmarkerStage& stage, const cv::Mat& image, const cv::Rect& box, float& roll,
                    cv::Point3f* points, cv::Point2f* upright) {
  bool rotated = false;
  alignedCrop(image, crop_, box, -roll, kRollThreshold, rotated, cropBuffers_);
  if (!rotated) roll = 0.0f;
  const LandmarkPresence presence = stage.run(crop_, points, presenceThreshold_, dense_);
  lastScore_ = presence.score;
  const bool present = presence.present;
  for (int k = 0; k < kFacePointCount; ++k) upright[k] = cv::Point2f(points[k].x, points[k].y);
  rotatePoints(upright, kFacePointCount, crop_.cols, crop_.rows, roll);
  return present;
}

bool FaceLook::refine(LandmarkerStage& stage, const cv::Mat& image, const cv::Rect& box,
                      float& roll, cv::Point3f* points, cv::Point2f* upright, int& runs) {
  for (int run = 0; run < kMaxRefinementRuns; ++run) {
    const float measured = uprightRoll(upright);
    // The last look only for a face that still leans far in its crop.
    const float threshold = run < kMaxRefinementRuns - 1 ? kRollThreshold : kFarLean;
    if (!leansInCrop(measured, roll, threshold)) break;
    roll = measured;
    ++runs;
    if (!look(stage, image, box, roll, points, upright)) return false;
  }
  return true;
}

void FaceLook::placeMesh(const cv::Rect& box, float roll, cv::Point3f* mesh) {
  for (int k = 0; k < kMeshWithIrisCount; ++k)
    turned_[k] = {dense_.points[k].x, dense_.points[k].y};
  rotatePoints(turned_, kMeshWithIrisCount, crop_.cols, crop_.rows, roll);
  for (int k = 0; k < kMeshWithIrisCount; ++k) {
    mesh[k] = cv::Point3f(static_cast<float>(box.x) + turned_[k].x,
                          static_cast<float>(box.y) + turned_[k].y, dense_.points[k].z);
  }
}

}  // namespace vistrel
