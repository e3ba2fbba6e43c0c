#include "face_state/expression_measures.h"

#include <cmath>
#include <iterator>

#include "face_state/canonical_face.h"

namespace vistrel {

namespace {

constexpr double kMinSpan = 1e-9;

// Further mesh points by image side (mesh_points.h numbers the rest).
constexpr int kLowerLidMiddle[kSideCount][3] = {{144, 145, 153}, {373, 374, 380}};
constexpr int kCheekBelowEye[kSideCount][2] = {{118, 50}, {347, 280}};
constexpr int kNoseWings[kSideCount] = {129, 358};
constexpr int kUpperLipSide[kSideCount] = {37, 267};
constexpr int kLowerLipSide[kSideCount] = {84, 314};
constexpr int kCheekBesideMouth[kSideCount] = {187, 411};
// The inner lips' corners, beside the outer ones: a corner's height is read from both, which
// halves the network's scatter of one point.
constexpr int kInnerCorners[kSideCount] = {78, 308};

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
  const cv::Vec3d& chin = face[kChin];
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
    auto above = [&](int point) { return (face[point][1] - centre[1]) * unit; };
    m.value[kIrisX + s] = (face[eye.iris][0] - centre[0]) * unit;
    m.value[kIrisY + s] = above(eye.iris);
    double lid = 0.0;
    for (int p : kLowerLidMiddle[s]) lid += above(p) / 3.0;
    m.value[kLowerLid + s] = lid;

    const BrowPoints& brow = kBrows[s];
    double browSum = above(brow.inner) + above(brow.outer);
    for (int k = 0; k < 3; ++k) browSum += above(brow.middle[k]);
    m.value[kBrowInner + s] = above(brow.inner);
    m.value[kBrowOuter + s] = above(brow.outer);
    m.value[kBrowMean + s] = browSum / 5.0;
    m.value[kCheek + s] = 0.5 * (above(kCheekBelowEye[s][0]) + above(kCheekBelowEye[s][1]));
    m.value[kNoseWing + s] = above(kNoseWings[s]);

    const cv::Vec3d& corner = face[kMouthCorners[s]];
    const double cornerY = 0.5 * (corner[1] + face[kInnerCorners[s]][1]);
    m.value[kCornerUp + s] = (cornerY - noseBase[1]) * unit;
    m.value[kCornerOut + s] = 0.5 * (std::abs(corner[0] - midlineX) + halfWidth) * unit;
    m.value[kCornerDepth + s] = (corner[2] - noseBase[2]) * unit;
    m.value[kUpperLipUp + s] = (face[kUpperLipSide[s]][1] - noseBase[1]) * unit;
    m.value[kLowerLipToChin + s] = (face[kLowerLipSide[s]][1] - chin[1]) * unit;
  }
  m.value[kLipGap] = (face[kUpperInnerLip][1] - face[kLowerInnerLip][1]) * unit;
  m.value[kJawDrop] = (noseBase[1] - chin[1]) * unit;
  m.value[kMouthWidth] = distance(face[kMouthCorners[0]], face[kMouthCorners[1]]) * unit;
  m.value[kLipForward] =
      (0.5 * (face[kUpperOuterLip][2] + face[kLowerOuterLip][2]) - noseBase[2]) * unit;
  m.value[kUpperLipThickness] = (face[kUpperOuterLip][1] - face[kUpperInnerLip][1]) * unit;
  m.value[kLowerLipThickness] = (face[kLowerInnerLip][1] - face[kLowerOuterLip][1]) * unit;
  const double lipsMiddleX = 0.25 * (face[kUpperOuterLip][0] + face[kLowerOuterLip][0] +
                                     face[kMouthCorners[0]][0] + face[kMouthCorners[1]][0]);
  m.value[kMouthShift] = (lipsMiddleX - midlineX) * unit;
  m.value[kChinShift] = (chin[0] - midlineX) * unit;
  m.value[kChinForward] = (chin[2] - noseBase[2]) * unit;
  m.value[kCheekWidth] = distance(face[kCheekBesideMouth[0]], face[kCheekBesideMouth[1]]) * unit;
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
    return measureExpression(face);
  }();
  return measures;
}

}  // namespace vistrel
