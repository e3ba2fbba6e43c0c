// Weighted similarity fit of one point set onto another (orthogonal Procrustes with scale).
#pragma once

#include <opencv2/core/matx.hpp>

namespace vistrel {

struct RigidFit {
  bool valid = false;    // false for fewer than 3 spread-out points, zero weights or NaN
  cv::Matx33d rotation;  // proper rotation (determinant +1)
  double scale = 0.0;    // target units per source unit
  cv::Vec3d translation;
  double rmsError = 0.0;  // weighted rms of |scale * R * source + t - target|, target units
};

// Finds scale s, rotation R and translation t minimising sum w_i |s R a_i + t - b_i|^2:
//   1. subtract the weighted centroids of a and b;
//   2. H = sum w_i b_i a_i^T, H = U S V^T (singular value decomposition);
//   3. R = U D V^T with D = diag(1, 1, det(U V^T)), the reflection guard: a mirrored point
//      set gets the best proper rotation, never a reflection;
//   4. s = trace(S D) / sum w_i |a_i|^2 and t = centroid(b) - s R centroid(a).
// No allocation; count is small (the fit uses tens of points).
RigidFit fitSimilarity(const cv::Vec3d* source, const cv::Vec3d* target, const double* weights,
                       int count);

}  // namespace vistrel
