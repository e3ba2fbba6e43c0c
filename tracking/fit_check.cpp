#include "tracking/fit_check.h"

#include <algorithm>
#include <cmath>

namespace vistrel {

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr int kNoseTip = 30;
constexpr int kOuterEyeCorners[2] = {36, 45};
constexpr int kEyeFirst = 36;
constexpr int kEyeLast = 47;

// The difference of two angles folded into [-180, 180).
double angleBetween(double a, double b) {
  double d = std::fmod(a - b + 180.0, 360.0);
  if (d < 0) d += 360.0;
  return d - 180.0;
}

}  // namespace

FitVerdict FitCheck::judge(const cv::Point3f* mesh, int width, int height,
                           const cv::Point2f* points, const cv::Rect& box, float eyeRoll) const {
  FitVerdict verdict;
  const HeadPose pose = solver_.solve(mesh, width, height);
  if (!pose.valid) return verdict;  // no mesh to judge (the face state then has no face)
  verdict.residualCm = static_cast<float>(pose.fitError);
  // The head's left-right axis as the picture shows it (view y is up, so this is the roll
  // counter-clockwise on screen, the sense of the eye corners' roll).
  const double headRoll = std::atan2(pose.rotation(1, 0), pose.rotation(0, 0)) * kDegreesPerRadian;
  verdict.headRoll = static_cast<float>(headRoll);
  verdict.rollDisagreement = static_cast<float>(std::abs(angleBetween(eyeRoll, headRoll)));
  const double allowed = kMaxRollDisagreement + kRollDisagreementPerYaw * std::abs(pose.angles.yaw);

  // The eyes above the nose tip, and the eyes' span, along the head's own axes.
  const double c = std::cos(headRoll / kDegreesPerRadian),
               s = std::sin(headRoll / kDegreesPerRadian);
  auto across = [&](const cv::Point2f& p) { return p.x * c - p.y * s; };
  auto down = [&](const cv::Point2f& p) { return p.x * s + p.y * c; };
  double eyes = 0.0;
  for (int k = kEyeFirst; k <= kEyeLast; ++k) eyes += down(points[k]) / (kEyeLast - kEyeFirst + 1);
  const double span =
      std::abs(across(points[kOuterEyeCorners[1]]) - across(points[kOuterEyeCorners[0]]));
  const double side = std::max(1, box.width);

  if (!(verdict.residualCm <= kMaxResidualCm)) {
    verdict.failed = "the canonical face does not fit the mesh";
  } else if (!(verdict.rollDisagreement <= allowed)) {
    verdict.failed = "the eye corners and the fitted head disagree on the roll";
  } else if (!(down(points[kNoseTip]) > eyes)) {
    verdict.failed = "the eyes are not above the nose";
  } else if (!(span >= kMinEyeSpan * side && span <= kMaxEyeSpan * side)) {
    verdict.failed = "the eyes' span does not fit the box";
  }
  verdict.holds = verdict.failed == nullptr;
  return verdict;
}

}  // namespace vistrel
