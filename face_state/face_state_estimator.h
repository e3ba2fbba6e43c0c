// Turns one tracked frame's face mesh into a filled VistrelFaceState.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <opencv2/core/types.hpp>

#include "face_state/expression_calibration.h"
#include "face_state/expression_solver.h"
#include "face_state/face_state_filter.h"
#include "face_state/head_pose_solver.h"
#include "vistrel/vistrel.h"

namespace vistrel {

struct FaceStateOptions {
  CameraModel camera;
  // The image shows the user as a mirror does (the library's delivered image); false for a
  // camera's own view. Decides which eye and mouth corner is the user's left.
  bool mirroredImage = true;
  bool smoothing = true;
  FaceStateFilterParams filter;
  // A fit worse than this (rms, cm) is no face: a face mesh fits the canonical face to a few
  // millimetres even with a wide-open mouth.
  double maxFitError = 3.0;
};

// Per frame, on the processing thread (thread-compatible: one thread at a time):
//   1. head pose from the mesh (HeadPoseSolver);
//   2. the mesh in the face's own frame, rotation, scale and position removed;
//   3. the expression measures, the user's calibration learnt from them, then the
//      coefficients and gaze (ExpressionSolver);
//   4. the one-euro filters over angles, translation, coefficients and gaze.
// Without a face, or with a mesh no pose can be fitted to (NaN, all points in one spot, a fit
// worse than maxFitError), hasFace is 0 and every pose, coefficient and gaze field is 0 (the
// quaternion too); size, version, frame and captureTime are always filled.
class FaceStateEstimator {
 public:
  static std::optional<FaceStateEstimator> create(const FaceStateOptions& options = {},
                                                  std::string* error = nullptr);

  // A new session: the user's neutral and the filters start again.
  void reset();
  // Whether the user's neutral is learnt by itself from the session's frames (the default) or
  // only on calibrate(); applies from the next reset().
  void setAutomaticCalibration(bool automatic) { calibration_.setAutomatic(automatic); }
  // The next second of face frames becomes the user's neutral.
  void calibrate() { calibration_.start(); }

  // `mesh` holds kMeshWithIrisCount points in pixels of a width x height image with the
  // network's depth, or is null when the frame has no accepted face.
  VistrelFaceState estimate(const cv::Point3f* mesh, int imageWidth, int imageHeight,
                            uint32_t frame, double captureTime);

  // The last frame's pose before smoothing (invalid when it had no face).
  const HeadPose& lastPose() const { return pose_; }
  const ExpressionCalibration& calibration() const { return calibration_; }
  const CameraModel& camera() const { return poseSolver_.camera(); }

 private:
  FaceStateEstimator(const FaceStateOptions& options, FaceStateFilter filter);
  double secondsSinceLastFace(double captureTime);

  FaceStateOptions options_;
  HeadPoseSolver poseSolver_;
  ExpressionSolver expressionSolver_;
  ExpressionCalibration calibration_;
  FaceStateFilter filter_;
  HeadPose pose_;
  double lastFaceTime_ = 0.0;
  bool hadFace_ = false;
};

}  // namespace vistrel
