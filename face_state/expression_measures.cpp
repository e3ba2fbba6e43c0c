#include "face_state/expression_measures.h"

#include <cmath>
#include <iterator>

#include "face_state/canonical_face.h"

namespace vistrel {

namespace {

constexpr double kMinSpan = 1e-9;
// The canonical mouth is slightly open; a closed mouth is the better starting neutral.
constexpr double kClosedLipGap = 0.005;

double distance(const cv::Vec3d& a, const cv::Vec3d& b) {
  return std::sqrt((a - b).dot(a - b));
}

}  // namespace

ExpressionMeasures measureExpression(const cv::Vec3d* face) {
  ExpressionMeasures m;
  const double span = distance(face[kEyes[0].outer], face[kEyes[1].outer]);
  if (!(span > kMinSpan) || !std::isfinite(span)) return m;
  const double unit = 1.0 / span;
  const cv::Vec3d& noseBase = face[kNoseBase];
  double midlineX = 0.0;
  for (int i : kMidline) midlineX += face[i][0] / std::size(kMidline);
  // The network places the two corners less surely against the midline than against each
  // other (on the sample clip their asymmetry wanders by 0.06 eye spans on a still mouth), so
  // a corner's outward position is half its own distance from the midline and half of half
  // the mouth's width: a one-sided stretch still shows, three quarters on its own side.
  const double halfWidth = 0.5 * std::abs(face[kMouthCorners[1]][0] - face[kMouthCorners[0]][0]);

  for (int s = 0; s < kSideCount; ++s) {
    const EyePoints& eye = kEyes[s];
    const double width = distance(face[eye.outer], face[eye.inner]);
    if (!(width > kMinSpan * span)) return m;
    double gap = 0.0;
    for (int k = 0; k < 3; ++k) gap += face[eye.upper[k]][1] - face[eye.lower[k]][1];
    m.value[kEyeOpen + s] = gap / (3.0 * width);

    const cv::Vec3d centre = 0.5 * (face[eye.outer] + face[eye.inner]);
    m.value[kIrisX + s] = (face[eye.iris][0] - centre[0]) * unit;
    m.value[kIrisY + s] = (face[eye.iris][1] - centre[1]) * unit;

    const BrowPoints& brow = kBrows[s];
    double browSum = face[brow.inner][1] + face[brow.outer][1];
    for (int k = 0; k < 3; ++k) browSum += face[brow.middle[k]][1];
    m.value[kBrowInner + s] = (face[brow.inner][1] - centre[1]) * unit;
    m.value[kBrowOuter + s] = (face[brow.outer][1] - centre[1]) * unit;
    m.value[kBrowMean + s] = (browSum / 5.0 - centre[1]) * unit;

    const cv::Vec3d& corner = face[kMouthCorners[s]];
    m.value[kCornerUp + s] = (corner[1] - noseBase[1]) * unit;
    m.value[kCornerOut + s] = 0.5 * (std::abs(corner[0] - midlineX) + halfWidth) * unit;
  }
  m.value[kLipGap] = (face[kUpperInnerLip][1] - face[kLowerInnerLip][1]) * unit;
  m.value[kJawDrop] = (noseBase[1] - face[kChin][1]) * unit;
  m.value[kMouthWidth] = distance(face[kMouthCorners[0]], face[kMouthCorners[1]]) * unit;
  m.value[kLipForward] =
      (0.5 * (face[kUpperOuterLip][2] + face[kLowerOuterLip][2]) - noseBase[2]) * unit;
  for (double v : m.value)
    if (!std::isfinite(v)) return m;
  m.valid = true;
  return m;
}

const ExpressionMeasures& canonicalMeasures() {
  static const ExpressionMeasures measures = [] {
    cv::Vec3d face[kMeshWithIrisCount];
    for (int i = 0; i < kCanonicalPointCount; ++i)
      face[i] = cv::Vec3d(kCanonicalFace[i][0], kCanonicalFace[i][1], kCanonicalFace[i][2]);
    for (const EyePoints& eye : kEyes) face[eye.iris] = 0.5 * (face[eye.outer] + face[eye.inner]);
    ExpressionMeasures m = measureExpression(face);
    m.value[kLipGap] = kClosedLipGap;
    return m;
  }();
  return measures;
}

}  // namespace vistrel
