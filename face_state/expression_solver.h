// The ARKit expression coefficients and the gaze angles of one face.
#pragma once

#include "face_state/expression_calibration.h"
#include "face_state/expression_measures.h"
#include "vistrel/vistrel.h"

namespace vistrel {

struct Expression {
  float arkit[VISTREL_ARKIT_COUNT] = {};             // VISTREL_ARKIT_* order, 0 to 1
  float blendshapes[VISTREL_BLENDSHAPE_COUNT] = {};  // the same, version 1's subset
  // Gaze relative to the head, degrees, with the head angles' signs: positive yaw toward the
  // image's right, positive pitch downward. Index 0 the user's left eye, 1 the right.
  float gazeYaw[2] = {};
  float gazePitch[2] = {};
};

// Each coefficient is a measure's deflection beyond the neutral band, in units of its full
// range (ExpressionCalibration::up and down), combined as docs/expressions.md describes; in
// short, with "up(x)" the rise of measure x, "down(x)" its fall:
//   eyeBlink = down(lid gap)   eyeWide = up(lid gap)   eyeSquint = up(lower lid), and in a
//   smile the eye's narrowing; eyeLook* = the iris's offset in the eye, sideways or vertical;
//   browDown = down(whole brow)  browOuterUp = up(outer brow)  browInnerUp = up(inner brows);
//   cheekSquint = up(cheek)  cheekPuff = up(cheek width), lips closed  noseSneer = up(nose
//   wing) beyond a smile's;  jawOpen = lips apart (over the eye span, against the prior: an
//   open neutral never hides it) or chin drop; mouthClose = chin drop without lips apart;
//   mouthSmile = up(corner) + 0.3 up(corner out)  mouthFrown = down(corner) beyond the jaw's;
//   mouthStretch = corner out beyond corner up  mouthDimple = corner back beyond corner up;
//   mouthPucker/Funnel = mouth narrower, lips closed/apart; mouthLeft/Right = the lips' middle
//   sideways; jawLeft/Right = the chin sideways; jawForward = the chin forward;
//   mouthRollUpper/Lower = that lip thinner, lips closed; mouthShrugLower = chin up,
//   mouthShrugUpper = with the upper lip up; mouthPress = both lips thinner, closed;
//   mouthUpperUp = up(upper lip), or a smile showing the teeth; mouthLowerDown = the lower lip
//   toward the chin beyond the jaw's drop; tongueOut is not measured (0).
// Hidden eye: from 25 degrees of head yaw on, the eye turned away blends into the visible
// eye's lids and gaze, fully at 40 degrees, unless the visible eye clearly winks (blink above
// 0.7 while the hidden one reads below 0.3).
class ExpressionSolver {
 public:
  static constexpr double kHiddenEyeStartDegrees = 25.0;
  static constexpr double kHiddenEyeFullDegrees = 40.0;

  // mirroredImage: the image shows the user as a mirror does (the library's delivered image),
  // so the image's left side is the user's own left. False for a camera's own view.
  explicit ExpressionSolver(bool mirroredImage = true) : mirrored_(mirroredImage) {}

  Expression solve(const ExpressionMeasures& measures, const ExpressionCalibration& calibration,
                   double headYaw) const;

 private:
  bool mirrored_;
};

}  // namespace vistrel
