// Pictures of a head that turns in 3-D: the canonical face mesh, textured from a frontal picture
// of a real face, turned about the head's centre and seen through a pinhole camera. Every
// picture knows its true rotation, so yaw and pitch can be measured against it.
#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "face_state/head_rotation.h"

namespace vistrel {

// A turn of the head in the face state's convention (head_rotation.h: positive yaw turns the
// nose toward the picture's right, positive pitch down, positive roll counter-clockwise), and
// whether the picture is then mirrored left to right (the face then reads yaw and roll negated).
struct HeadTurn {
  HeadAngles angles;
  bool mirrored = false;
};

// The angles a tracker should read on a picture of `turn`.
HeadAngles seenAngles(const HeadTurn& turn);

class HeadRenderer {
 public:
  // picture: 8-bit BGR, a face seen from the front; texture: where the canonical face's 468
  // points lie in it (its own face mesh); centre: where the canonical origin (the head's centre,
  // inside the head) is put, in view centimetres (x right, y up, z toward the viewer: negative
  // z is in front of the camera); fovDegrees: the camera's vertical field of view. The pictures
  // are picture-sized. empty() when the texture does not have 468 points.
  HeadRenderer(const cv::Mat& picture, const std::vector<cv::Point2f>& texture,
               const cv::Vec3d& centre, double fovDegrees);
  bool empty() const { return texture_.empty(); }
  // Where the head's centre is, view centimetres.
  const cv::Vec3d& centre() const { return centre_; }

  // The head turned by `turn`, the nearest surface in front, over the background: the picture
  // with its own face painted over in skin colour, slightly blurred.
  cv::Mat render(const HeadTurn& turn) const;
  // Where canonical point `index` appears in render(turn), in pixels.
  cv::Point2d project(const HeadTurn& turn, int index) const;

 private:
  cv::Point3d toView(const cv::Matx33d& rotation, int index) const;
  cv::Point2d toPixel(const cv::Point3d& view) const;

  cv::Mat picture_;
  cv::Mat background_;
  std::vector<cv::Point2f> texture_;
  cv::Vec3d centre_;
  double focal_ = 0;
};

}  // namespace vistrel
