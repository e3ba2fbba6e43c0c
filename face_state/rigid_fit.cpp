#include "face_state/rigid_fit.h"

#include <cmath>

#include <opencv2/core.hpp>

namespace vistrel {

namespace {

// Below this ratio of the second to the largest singular value the points lie on a line (or
// in one spot) and the rotation about that line is undefined.
constexpr double kMinSpread = 1e-6;

bool finite(const cv::Vec3d& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

}  // namespace

RigidFit fitSimilarity(const cv::Vec3d* source, const cv::Vec3d* target, const double* weights,
                       int count) {
  RigidFit fit;
  if (count < 3) return fit;
  double total = 0.0;
  cv::Vec3d meanA, meanB;
  for (int i = 0; i < count; ++i) {
    if (!finite(source[i]) || !finite(target[i]) || !std::isfinite(weights[i]) || weights[i] < 0)
      return fit;
    total += weights[i];
    meanA += weights[i] * source[i];
    meanB += weights[i] * target[i];
  }
  if (!(total > 0.0)) return fit;
  meanA *= 1.0 / total;
  meanB *= 1.0 / total;

  cv::Matx33d h = cv::Matx33d::zeros();
  double spreadA = 0.0;
  for (int i = 0; i < count; ++i) {
    const cv::Vec3d a = source[i] - meanA;
    const cv::Vec3d b = target[i] - meanB;
    h += weights[i] * (cv::Matx31d(b) * cv::Matx13d(a[0], a[1], a[2]));
    spreadA += weights[i] * a.dot(a);
  }
  if (!(spreadA > 0.0)) return fit;

  cv::Matx31d s;
  cv::Matx33d u, vt;
  cv::SVD::compute(h, s, u, vt);  // the Matx form works on the stack
  if (!(s(0) > 0.0) || s(1) < kMinSpread * s(0)) return fit;
  const double reflection = cv::determinant(u * vt) < 0.0 ? -1.0 : 1.0;
  const cv::Matx33d d(1, 0, 0, 0, 1, 0, 0, 0, reflection);
  fit.rotation = u * d * vt;
  fit.scale = (s(0) + s(1) + reflection * s(2)) / spreadA;
  fit.translation = meanB - fit.scale * (fit.rotation * meanA);

  double residual = 0.0;
  for (int i = 0; i < count; ++i) {
    const cv::Vec3d e = fit.scale * (fit.rotation * source[i]) + fit.translation - target[i];
    residual += weights[i] * e.dot(e);
  }
  fit.rmsError = std::sqrt(residual / total);
  fit.valid = std::isfinite(fit.scale) && fit.scale > 0.0 && std::isfinite(fit.rmsError);
  return fit;
}

}  // namespace vistrel
