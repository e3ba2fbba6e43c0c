// The head's pose from one face mesh: rotation, position in centimetres and the fit's quality.
#pragma once

#include <opencv2/core/matx.hpp>
#include <opencv2/core/types.hpp>

#include "face_state/head_rotation.h"

namespace vistrel {

// The camera the image is taken to come from: a pinhole with square pixels, its principal point
// at the image centre and the given vertical field of view. 63 degrees is a typical webcam's;
// a wrong value scales the distance (translation z) and little else.
struct CameraModel {
  double verticalFovDegrees = 63.0;
};

struct HeadPose {
  bool valid = false;
  cv::Matx33d rotation = cv::Matx33d::eye();  // face axes -> view axes
  HeadAngles angles;                          // degrees
  cv::Vec4d quaternion{0, 0, 0, 1};           // x, y, z, w
  cv::Vec3d translation;                      // canonical origin in view axes, centimetres
  double fitError = 0.0;                      // weighted rms residual, centimetres

  // The similarity found in the image: view pixels = scale * rotation * face cm + offset, with
  // view pixels measured from the principal point (x right, y up, z toward the viewer) and
  // corrected to the depth of the canonical origin.
  double scale = 0.0;  // pixels per centimetre at the face's depth
  cv::Vec3d offset;
  double focal = 0.0;  // pixels
};

class HeadPoseSolver {
 public:
  explicit HeadPoseSolver(CameraModel camera = CameraModel());

  // `mesh` holds at least the 468 face-mesh points in image pixels (x right, y down) with the
  // landmark network's depth (larger is farther, in the same pixel scale). Invalid when the
  // image size is not positive or the mesh is degenerate (NaN, all points in one spot).
  //
  // 1. Weak perspective: the weighted Procrustes fit of the canonical face onto the mesh
  //    (pixels from the principal point, y up, z toward the viewer) gives rotation, scale
  //    (pixels per cm) and offset; the face's distance is focal / scale.
  // 2. Perspective: every basis point is moved to where a camera at that distance would show
  //    it without foreshortening (x and y times its own depth over the face's, the depths
  //    taken from the current fit), and the fit is repeated; three rounds bring a face 50 cm
  //    away to well below 0.1 degree of the exact pose.
  HeadPose solve(const cv::Point3f* mesh, int imageWidth, int imageHeight) const;

  // A mesh point in the face's own frame (canonical centimetres), head rotation, scale and
  // position removed; its depth comes from the network's z. `pose` must be valid.
  static cv::Vec3d toFaceFrame(const HeadPose& pose, const cv::Point3f& point, int imageWidth,
                               int imageHeight);

  const CameraModel& camera() const { return camera_; }

 private:
  CameraModel camera_;
};

}  // namespace vistrel
