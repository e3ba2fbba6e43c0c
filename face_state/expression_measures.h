// Raw expression measures of one face in its own frame: eyelid gaps, iris offsets, brow
// heights, mouth corners, lip gap and jaw drop, each a number a neutral face keeps still.
#pragma once

#include <opencv2/core/matx.hpp>

#include "geometry/mesh_points.h"

namespace vistrel {

enum Measure {
  kEyeOpen,  // + side: lid gap over eye width (relative to the eye, about 0.26 when open)
  kIrisX = kEyeOpen + kSideCount,    // + side: iris right of the eye centre / eye span
  kIrisY = kIrisX + kSideCount,      // + side: iris above the eye centre / eye span
  kBrowInner = kIrisY + kSideCount,  // + side: inner brow above the eye centre / eye span
  kBrowOuter = kBrowInner + kSideCount,
  kBrowMean = kBrowOuter + kSideCount,
  kCornerUp = kBrowMean + kSideCount,   // + side: mouth corner above the nose base
  kCornerOut = kCornerUp + kSideCount,  // + side: mouth corner away from the nose base
  kLipGap = kCornerOut + kSideCount,    // inner lips apart
  kJawDrop,                             // chin below the nose base
  kMouthWidth,                          // corner to corner
  kLipForward,                          // lips in front of the nose base
  kMeasureCount
};

struct ExpressionMeasures {
  bool valid = false;  // false when the eye span or an eye's width is degenerate
  double value[kMeasureCount] = {};
};

// `face` holds the 478 mesh points (irises included) in the face's own frame: x toward the
// image's right, y up, z out of the face. Lengths are divided by the eye span (outer eye
// corner to outer eye corner), so the measures do not depend on the face's size.
ExpressionMeasures measureExpression(const cv::Vec3d* face);

// The measures of the canonical face (a neutral face with the irises centred), the starting
// point of every user's neutral; its lip gap is taken as closed.
const ExpressionMeasures& canonicalMeasures();

}  // namespace vistrel
