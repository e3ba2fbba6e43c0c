// Head rotations as a matrix, yaw/pitch/roll angles and a unit quaternion.
//
// R = Ry(yaw) * Rx(pitch) * Rz(roll) about the view axes (x toward the image's right, y up,
// z toward the viewer), angles in degrees. Positive yaw turns the nose toward the image's
// right, positive pitch turns it down, positive roll turns the face counter-clockwise on
// screen. All trigonometry goes through portable_math, so every platform gets the same bits.
#pragma once

#include <opencv2/core/matx.hpp>

namespace vistrel {

struct HeadAngles {
  double yaw = 0.0;
  double pitch = 0.0;
  double roll = 0.0;
};

cv::Matx33d rotationFromAngles(const HeadAngles& angles);

// The angles of a proper rotation matrix; pitch lies in [-90, 90].
HeadAngles anglesFromRotation(const cv::Matx33d& r);

// asin in degrees, its argument clamped to [-1, 1].
double asinDegrees(double s);

// Unit quaternion (x, y, z, w) with w >= 0 of a proper rotation matrix.
cv::Vec4d quaternionFromRotation(const cv::Matx33d& r);

}  // namespace vistrel
