// Whether the landmark stage's reading of a followed face still holds, judged on each frame:
// a fit that has slipped (the crop turned by a wrong roll, the eye points on the nose) would
// otherwise turn the next crop wrong too and be kept for many frames.
#pragma once

#include <opencv2/core/types.hpp>

#include "face_state/head_pose_solver.h"

namespace vistrel {

struct FitVerdict {
  bool holds = true;
  // The rigid fit of the canonical face to the mesh, rms centimetres: the face state's
  // fitError of the same frame.
  float residualCm = 0.0f;
  // Degrees between the roll the eye corners show and the roll of the fitted head's left-right
  // axis in the picture.
  float rollDisagreement = 0.0f;
  // The fitted head's roll in the picture (its left-right axis), degrees counter-clockwise.
  float headRoll = 0.0f;
  const char* failed = nullptr;  // the first test that failed, for traces and messages
};

class FitCheck {
 public:
  // A real face fits the canonical one to about a centimetre (the face state takes up to 3 cm
  // as a face at all); a slipped reading of a turned face fits it no worse, so the residual
  // only catches a mesh that is no face.
  static constexpr float kMaxResidualCm = 2.0f;
  // The eye corners' roll and the fitted head's part by up to about 5 degrees on a frontal
  // face and, as the near eye's corner foreshortens, 10 at 40 degrees of yaw: the bound is
  // kMaxRollDisagreement plus kRollDisagreementPerYaw per degree of the fitted yaw. A slipped
  // reading parts them by 12 to 30 degrees in its first frames.
  static constexpr float kMaxRollDisagreement = 8.0f;
  static constexpr float kRollDisagreementPerYaw = 0.1f;
  // The outer eye corners apart, against the side of the box the points came from: about 0.35
  // for a frontal face, 0.25 turned by 45 degrees.
  static constexpr float kMinEyeSpan = 0.12f;
  static constexpr float kMaxEyeSpan = 0.9f;

  explicit FitCheck(CameraModel camera = CameraModel()) : solver_(camera) {}
  void setCamera(CameraModel camera) { solver_ = HeadPoseSolver(camera); }

  // mesh: the landmark network's points in pixels of a width x height image; points: the 70 in
  // the same pixels; box: the crop's box; eyeRoll: the roll of points 39 to 42, degrees. A mesh
  // no rigid fit can be made of (degenerate) is not judged: it holds.
  FitVerdict judge(const cv::Point3f* mesh, int width, int height, const cv::Point2f* points,
                   const cv::Rect& box, float eyeRoll) const;

 private:
  HeadPoseSolver solver_;
};

}  // namespace vistrel
