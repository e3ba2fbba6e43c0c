// The ARKit expression coefficients and the gaze angles of one face.
#pragma once

#include "face_state/expression_calibration.h"
#include "face_state/expression_measures.h"
#include "vistrel/vistrel.h"

struct Expression {
  float arkit[VISTREL_ARKIT_COUNT] = {};             // VISTREL_ARKIT_* order, 0 to 1
  float blendshapes[VISTREL_BLENDSHAPE_COUNT] = {};  // the same, version 1's subset
  // Gaze relative to the head, degrees, with the head angles' signs: positive yaw toward the
  // image's right, positive pitch downward. Index 0 the user's left eye, 1 the right.
  float gazeYaw[2] = {};
  float gazePitch[2] = {};
};

// Coefficients from the measures' deflections off the user's neutral (ExpressionCalibration,
// 0 at neutral and 1 at a full expression, per direction):
//   eyeBlink     = lid gap below neutral          eyeWide      = lid gap above neutral
//   eyeLook*     = gaze angle / 30 deg sideways, / 25 deg up or down; the gaze angle is
//                  asin(iris offset from the eye centre / eyeball radius) beyond the neutral
//   jawOpen      = chin drop below the nose base  mouthClose   = jawOpen - lips apart
//   mouthPucker  = (mouth narrower, lips forward) * (1 - lips apart)
//   mouthFunnel  = (mouth narrower, lips forward) * lips apart
//   mouthSmile   = corner up + 0.3 corner out     mouthStretch = corner out - 0.5 corner up
//   browInnerUp  = inner brows up (mean of both)  browDown     = whole brow down
//   browOuterUp  = outer brow up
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
