#include "face_state/head_pose_solver.h"

#include <cmath>

#include "face_state/canonical_face.h"
#include "face_state/rigid_fit.h"
#include "geometry/portable_math.h"

namespace vistrel {

namespace {

constexpr int kPerspectiveRounds = 3;
constexpr double kRadiansPerDegree = 0.017453292519943295;

// Image pixels -> view pixels from the principal point: x right, y up, z toward the viewer.
cv::Vec3d toView(const cv::Point3f& p, int width, int height) {
  return cv::Vec3d(p.x - 0.5 * width, 0.5 * height - p.y, -static_cast<double>(p.z));
}

struct Basis {
  cv::Vec3d canonical[kProcrustesBasisCount];
  double weights[kProcrustesBasisCount];
  Basis() {
    for (int i = 0; i < kProcrustesBasisCount; ++i) {
      const float* c = kCanonicalFace[kProcrustesBasis[i].index];
      canonical[i] = cv::Vec3d(c[0], c[1], c[2]);
      weights[i] = kProcrustesBasis[i].weight;
    }
  }
};

const Basis& basis() {
  static const Basis instance;
  return instance;
}

}  // namespace

HeadPoseSolver::HeadPoseSolver(CameraModel camera) : camera_(camera) {}

HeadPose HeadPoseSolver::solve(const cv::Point3f* mesh, int imageWidth, int imageHeight) const {
  HeadPose pose;
  if (mesh == nullptr || imageWidth <= 0 || imageHeight <= 0) return pose;
  const double halfFov = 0.5 * camera_.verticalFovDegrees * kRadiansPerDegree;
  const double focal = 0.5 * imageHeight * portable::cos(halfFov) / portable::sin(halfFov);

  const Basis& b = basis();
  cv::Vec3d seen[kProcrustesBasisCount];
  for (int i = 0; i < kProcrustesBasisCount; ++i)
    seen[i] = toView(mesh[kProcrustesBasis[i].index], imageWidth, imageHeight);

  cv::Vec3d corrected[kProcrustesBasisCount];
  RigidFit fit = fitSimilarity(b.canonical, seen, b.weights, kProcrustesBasisCount);
  for (int round = 0; round < kPerspectiveRounds && fit.valid; ++round) {
    const double distance = focal / fit.scale;  // cm to the canonical origin
    for (int i = 0; i < kProcrustesBasisCount; ++i) {
      const double depth = distance - (fit.rotation * b.canonical[i])[2];
      const double stretch = depth / distance;
      corrected[i] = cv::Vec3d(seen[i][0] * stretch, seen[i][1] * stretch, seen[i][2]);
    }
    fit = fitSimilarity(b.canonical, corrected, b.weights, kProcrustesBasisCount);
  }
  if (!fit.valid) return pose;

  pose.valid = true;
  pose.rotation = fit.rotation;
  pose.angles = anglesFromRotation(fit.rotation);
  pose.quaternion = quaternionFromRotation(fit.rotation);
  pose.scale = fit.scale;
  pose.offset = fit.translation;
  pose.focal = focal;
  pose.translation =
      cv::Vec3d(fit.translation[0] / fit.scale, fit.translation[1] / fit.scale, -focal / fit.scale);
  pose.fitError = fit.rmsError / fit.scale;
  return pose;
}

cv::Vec3d HeadPoseSolver::toFaceFrame(const HeadPose& pose, const cv::Point3f& point,
                                      int imageWidth, int imageHeight) {
  const cv::Vec3d seen = toView(point, imageWidth, imageHeight);
  const double distance = pose.focal / pose.scale;
  const double nearer = (seen[2] - pose.offset[2]) / pose.scale;  // cm in front of the origin
  const double stretch = (distance - nearer) / distance;
  const cv::Vec3d corrected(seen[0] * stretch, seen[1] * stretch, seen[2]);
  return pose.rotation.t() * (corrected - pose.offset) * (1.0 / pose.scale);
}

}  // namespace vistrel
