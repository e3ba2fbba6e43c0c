// Synthetic face meshes: the canonical face, changed in its own frame, turned, placed in front
// of a pinhole camera and projected as the landmark stage reports a mesh (image pixels, y down,
// depth larger farther in the same pixel scale).
#pragma once

#include <array>
#include <cmath>
#include <functional>
#include <limits>

#include <opencv2/core/types.hpp>

#include "face_state/canonical_face.h"
#include "face_state/head_rotation.h"
#include "geometry/mesh_points.h"

namespace vistrel {

namespace synthetic {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr double kFovDegrees = 63.0;

using Mesh = std::array<cv::Point3f, kMeshWithIrisCount>;
using FacePoints = std::array<cv::Vec3d, kMeshWithIrisCount>;

// The canonical face in its own frame, with each iris (centre and four rim points) just in
// front of the middle of its eye.
inline FacePoints canonicalFace() {
  FacePoints face;
  for (int i = 0; i < kCanonicalPointCount; ++i)
    face[i] = cv::Vec3d(kCanonicalFace[i][0], kCanonicalFace[i][1], kCanonicalFace[i][2]);
  for (const EyePoints& eye : kEyes) {
    const cv::Vec3d centre = 0.5 * (face[eye.outer] + face[eye.inner]) + cv::Vec3d(0, 0, 0.3);
    const cv::Vec3d rim[4] = {{0.55, 0, 0}, {0, 0.55, 0}, {-0.55, 0, 0}, {0, -0.55, 0}};
    face[eye.iris] = centre;
    for (int k = 0; k < 4; ++k) face[eye.iris + 1 + k] = centre + rim[k];
  }
  return face;
}

// Closes the lids of the eye on image side `side` by `closure` (0 open, 1 shut): upper and
// lower lid meet halfway.
inline void closeEye(FacePoints& face, int side, double closure) {
  const EyePoints& eye = kEyes[side];
  for (int k = 0; k < 3; ++k) {
    const double gap = face[eye.upper[k]][1] - face[eye.lower[k]][1];
    face[eye.upper[k]][1] -= 0.5 * closure * gap;
    face[eye.lower[k]][1] += 0.5 * closure * gap;
  }
}

struct Placement {
  HeadAngles angles;
  cv::Vec3d translation{0, 0, -60};  // cm, view axes
  double depthOffset = 12.5;         // the network's depth has an arbitrary zero
};

inline double focal() {
  return 0.5 * kHeight / std::tan(0.5 * kFovDegrees * 3.14159265358979323846 / 180.0);
}

inline Mesh project(const FacePoints& face, const Placement& placement) {
  const cv::Matx33d r = rotationFromAngles(placement.angles);
  const double distance = -placement.translation[2];
  const double scale = focal() / distance;  // pixels per cm at the face's depth
  Mesh mesh;
  for (int i = 0; i < kMeshWithIrisCount; ++i) {
    const cv::Vec3d turned = r * face[i];
    const cv::Vec3d q = turned + placement.translation;
    const double depth = -q[2];
    mesh[i] = cv::Point3f(static_cast<float>(0.5 * kWidth + focal() * q[0] / depth),
                          static_cast<float>(0.5 * kHeight - focal() * q[1] / depth),
                          static_cast<float>(-scale * turned[2] + placement.depthOffset));
  }
  return mesh;
}

// The mesh point that the mirror image of point i lands on.
inline int mirrorIndex(int i) {
  if (i >= kCanonicalPointCount) return i < kEyes[1].iris ? i + 5 : i - 5;
  for (int j = 0; j < kCanonicalPointCount; ++j) {
    if (kCanonicalFace[j][0] == -kCanonicalFace[i][0] &&
        kCanonicalFace[j][1] == kCanonicalFace[i][1] &&
        kCanonicalFace[j][2] == kCanonicalFace[i][2])
      return j;
  }
  return -1;
}

// The mesh a network would report for the horizontally mirrored image: x reflected about the
// image centre and the points renumbered, since the mesh numbers points by their side.
inline Mesh mirror(const Mesh& mesh) {
  Mesh out;
  for (int i = 0; i < kMeshWithIrisCount; ++i) {
    const cv::Point3f& p = mesh[i];
    out[mirrorIndex(i)] = cv::Point3f(static_cast<float>(kWidth) - p.x, p.y, p.z);
  }
  return out;
}

}  // namespace synthetic

}  // namespace vistrel
