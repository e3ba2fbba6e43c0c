#include "face_state/head_rotation.h"

#include <algorithm>
#include <cmath>

#include "geometry/portable_math.h"

namespace vistrel {

namespace {

constexpr double kDegrees = 57.29577951308232;

}  // namespace

double asinDegrees(double s) {
  s = std::clamp(s, -1.0, 1.0);
  return portable::atan2(s, std::sqrt(1.0 - s * s)) * kDegrees;
}

cv::Matx33d rotationFromAngles(const HeadAngles& angles) {
  const double a = angles.yaw / kDegrees, b = angles.pitch / kDegrees, c = angles.roll / kDegrees;
  const double ca = portable::cos(a), sa = portable::sin(a);
  const double cb = portable::cos(b), sb = portable::sin(b);
  const double cc = portable::cos(c), sc = portable::sin(c);
  const cv::Matx33d ry(ca, 0, sa, 0, 1, 0, -sa, 0, ca);
  const cv::Matx33d rx(1, 0, 0, 0, cb, -sb, 0, sb, cb);
  const cv::Matx33d rz(cc, -sc, 0, sc, cc, 0, 0, 0, 1);
  return ry * rx * rz;
}

HeadAngles anglesFromRotation(const cv::Matx33d& r) {
  // Ry*Rx*Rz has r(1,2) = -sin(pitch), r(0,2)/r(2,2) = tan(yaw), r(1,0)/r(1,1) = tan(roll).
  HeadAngles angles;
  angles.pitch = asinDegrees(-r(1, 2));
  angles.yaw = portable::atan2(r(0, 2), r(2, 2)) * kDegrees;
  angles.roll = portable::atan2(r(1, 0), r(1, 1)) * kDegrees;
  return angles;
}

cv::Vec4d quaternionFromRotation(const cv::Matx33d& r) {
  // Shepperd's method: divide by the largest of the four candidates, which is never small.
  const double trace = r(0, 0) + r(1, 1) + r(2, 2);
  cv::Vec4d q;
  if (trace >= r(0, 0) && trace >= r(1, 1) && trace >= r(2, 2)) {
    const double w4 = 2.0 * std::sqrt(1.0 + trace);
    q = cv::Vec4d((r(2, 1) - r(1, 2)) / w4, (r(0, 2) - r(2, 0)) / w4, (r(1, 0) - r(0, 1)) / w4,
                  0.25 * w4);
  } else if (r(0, 0) >= r(1, 1) && r(0, 0) >= r(2, 2)) {
    const double x4 = 2.0 * std::sqrt(1.0 + r(0, 0) - r(1, 1) - r(2, 2));
    q = cv::Vec4d(0.25 * x4, (r(0, 1) + r(1, 0)) / x4, (r(0, 2) + r(2, 0)) / x4,
                  (r(2, 1) - r(1, 2)) / x4);
  } else if (r(1, 1) >= r(2, 2)) {
    const double y4 = 2.0 * std::sqrt(1.0 + r(1, 1) - r(0, 0) - r(2, 2));
    q = cv::Vec4d((r(0, 1) + r(1, 0)) / y4, 0.25 * y4, (r(1, 2) + r(2, 1)) / y4,
                  (r(0, 2) - r(2, 0)) / y4);
  } else {
    const double z4 = 2.0 * std::sqrt(1.0 + r(2, 2) - r(0, 0) - r(1, 1));
    q = cv::Vec4d((r(0, 2) + r(2, 0)) / z4, (r(1, 2) + r(2, 1)) / z4, 0.25 * z4,
                  (r(1, 0) - r(0, 1)) / z4);
  }
  if (q[3] < 0.0) q = -q;
  return q * (1.0 / std::sqrt(q.dot(q)));
}

}  // namespace vistrel
