// Raw expression measures of one face in its own frame: eyelids, irises, brows, cheeks, nose,
// mouth corners, lips and jaw, each a length over the eye span (outer eye corner to outer eye
// corner) or, for the eye opening, over the eye's own width; numbers a face at rest keeps still.
#pragma once

#include <opencv2/core/matx.hpp>

#include "geometry/mesh_points.h"

namespace vistrel {

// Measures that come in pairs are numbered by image side (mesh_points.h): kEyeOpen + side.
enum Measure {
  kEyeOpen,                         // lid gap over eye width (about 0.26 when open)
  kIrisX = kEyeOpen + kSideCount,   // iris right of the eye centre
  kIrisY = kIrisX + kSideCount,     // iris above the eye centre
  kLowerLid = kIrisY + kSideCount,  // lower lid above the eye centre (negative; rises in a squint)
  kBrowInner = kLowerLid + kSideCount,  // inner brow above the eye centre
  kBrowOuter = kBrowInner + kSideCount,
  kBrowMean = kBrowOuter + kSideCount,      // the whole brow (five points)
  kCheek = kBrowMean + kSideCount,          // cheek below the eye, above the eye centre (negative)
  kNoseWing = kCheek + kSideCount,          // nose wing above the eye centre (negative)
  kCornerUp = kNoseWing + kSideCount,       // mouth corner above the nose base (negative)
  kCornerOut = kCornerUp + kSideCount,      // mouth corner away from the face's midline
  kCornerDepth = kCornerOut + kSideCount,   // mouth corner in front of the nose base (negative)
  kUpperLipUp = kCornerDepth + kSideCount,  // upper lip beside the middle above the nose base
  kLowerLipToChin = kUpperLipUp + kSideCount,  // lower lip beside the middle above the chin
  kLipGap = kLowerLipToChin + kSideCount,      // inner lips apart
  kJawDrop,                                    // chin below the nose base
  kMouthWidth,                                 // corner to corner
  kLipForward,                                 // lips in front of the nose base
  kUpperLipThickness,  // upper lip, outer edge above inner edge, in the middle
  kLowerLipThickness,  // lower lip, inner edge above outer edge, in the middle
  kMouthShift,         // the lips' middle right of the face's midline
  kChinShift,          // the chin right of the face's midline
  kChinForward,        // the chin in front of the nose base (negative)
  kCheekWidth,         // cheek to cheek, beside the mouth
  kMeasureCount
};

struct ExpressionMeasures {
  bool valid = false;  // false when the eye span or an eye's width is degenerate
  double value[kMeasureCount] = {};
};

// `face` holds the 478 mesh points (irises included) in the face's own frame: x toward the
// image's right, y up, z out of the face.
ExpressionMeasures measureExpression(const cv::Vec3d* face);

// The measures of the canonical face (a neutral face with the irises centred).
const ExpressionMeasures& canonicalMeasures();

}  // namespace vistrel
