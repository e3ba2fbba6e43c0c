#include "face_state/face_state_estimator.h"

#include <cmath>

#include "face_state/arkit_coefficients.h"
#include "geometry/mesh_points.h"

namespace vistrel {

namespace {

// The interval assumed when capture times do not advance (a still image, a broken clock).
constexpr double kNominalFrameSeconds = 1.0 / 30.0;
constexpr double kMaxFrameSeconds = 1.0;

VistrelFaceState emptyState(uint32_t frame, double captureTime) {
  VistrelFaceState state{};
  state.size = sizeof(VistrelFaceState);
  state.version = VISTREL_FACE_STATE_VERSION;
  state.frame = frame;
  state.captureTime = std::isfinite(captureTime) ? captureTime : 0.0;
  return state;
}

}  // namespace

std::optional<FaceStateEstimator> FaceStateEstimator::create(const FaceStateOptions& options,
                                                             std::string* error) {
  const double fov = options.camera.verticalFovDegrees;
  if (!std::isfinite(fov) || fov <= 0.0 || fov >= 180.0) {
    if (error != nullptr)
      *error = "camera.verticalFovDegrees is " + std::to_string(fov) + "; it must lie in (0, 180)";
    return std::nullopt;
  }
  std::optional<FaceStateFilter> filter = FaceStateFilter::create(options.filter, error);
  if (!filter) return std::nullopt;
  return FaceStateEstimator(options, *filter);
}

FaceStateEstimator::FaceStateEstimator(const FaceStateOptions& options, FaceStateFilter filter)
    : options_(options),
      poseSolver_(options.camera),
      expressionSolver_(options.mirroredImage),
      filter_(std::move(filter)) {}

void FaceStateEstimator::reset() {
  calibration_.reset();
  filter_.reset();
  pose_ = HeadPose();
  hadFace_ = false;
  lastFaceTime_ = 0.0;
}

double FaceStateEstimator::secondsSinceLastFace(double captureTime) {
  double seconds = kNominalFrameSeconds;
  if (hadFace_ && std::isfinite(captureTime)) {
    const double step = captureTime - lastFaceTime_;
    if (step > 0.0 && step <= kMaxFrameSeconds) seconds = step;
  }
  if (std::isfinite(captureTime)) lastFaceTime_ = captureTime;
  return seconds;
}

VistrelFaceState FaceStateEstimator::estimate(const cv::Point3f* mesh, int imageWidth,
                                              int imageHeight, uint32_t frame, double captureTime) {
  VistrelFaceState state = emptyState(frame, captureTime);
  pose_ = mesh != nullptr ? poseSolver_.solve(mesh, imageWidth, imageHeight) : HeadPose();
  ExpressionMeasures measures;
  if (pose_.valid && pose_.fitError <= options_.maxFitError) {
    cv::Vec3d face[kMeshWithIrisCount];
    for (int i = 0; i < kMeshWithIrisCount; ++i)
      face[i] = HeadPoseSolver::toFaceFrame(pose_, mesh[i], imageWidth, imageHeight);
    measures = measureExpression(face);
  }
  if (!measures.valid) {
    pose_.valid = false;  // a pose without usable measures is no face either
    hadFace_ = false;
    filter_.reset();  // a face that comes back starts afresh
    return state;
  }

  const double seconds = secondsSinceLastFace(captureTime);
  hadFace_ = true;
  calibration_.update(measures, seconds);
  const Expression expression = expressionSolver_.solve(measures, calibration_, pose_.angles.yaw);

  state.hasFace = 1;
  for (int i = 0; i < 4; ++i) state.rotation[i] = static_cast<float>(pose_.quaternion[i]);
  state.yaw = static_cast<float>(pose_.angles.yaw);
  state.pitch = static_cast<float>(pose_.angles.pitch);
  state.roll = static_cast<float>(pose_.angles.roll);
  for (int i = 0; i < 3; ++i) state.translation[i] = static_cast<float>(pose_.translation[i]);
  state.fitError = static_cast<float>(pose_.fitError);
  state.calibration = calibration_.state();
  for (int i = 0; i < VISTREL_ARKIT_COUNT; ++i) state.arkit[i] = expression.arkit[i];
  blendshapesFromArkit(state.arkit, state.blendshapes);
  state.leftEyeYaw = expression.gazeYaw[0];
  state.leftEyePitch = expression.gazePitch[0];
  state.rightEyeYaw = expression.gazeYaw[1];
  state.rightEyePitch = expression.gazePitch[1];
  if (options_.smoothing) filter_.apply(state, seconds);
  return state;
}

}  // namespace vistrel
