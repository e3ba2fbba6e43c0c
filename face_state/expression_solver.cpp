#include "face_state/expression_solver.h"

#include <algorithm>
#include <cmath>

#include "face_state/arkit_coefficients.h"
#include "face_state/head_rotation.h"

namespace {

constexpr double kLookSidewaysDegrees = 30.0;
constexpr double kLookVerticalDegrees = 25.0;
constexpr double kClearlyClosed = 0.7;
constexpr double kClearlyOpen = 0.3;

double clamp01(double v) {
  return std::clamp(v, 0.0, 1.0);
}

// One eye by image side, before the user's sides are assigned.
struct Eye {
  double blink, wide, yaw, pitch;
};

void blend(Eye& hidden, const Eye& visible, double w) {
  hidden.blink += w * (visible.blink - hidden.blink);
  hidden.wide += w * (visible.wide - hidden.wide);
  hidden.yaw += w * (visible.yaw - hidden.yaw);
  hidden.pitch += w * (visible.pitch - hidden.pitch);
}

}  // namespace

Expression ExpressionSolver::solve(const ExpressionMeasures& m, const ExpressionCalibration& c,
                                   double headYaw) const {
  Expression out;
  if (!m.valid) return out;

  Eye eyes[kSideCount];
  for (int s = 0; s < kSideCount; ++s) {
    eyes[s].blink = c.down(m, kEyeOpen + s);
    eyes[s].wide = c.up(m, kEyeOpen + s);
    const double x = m.value[kIrisX + s] - c.neutral(kIrisX + s);
    const double y = m.value[kIrisY + s] - c.neutral(kIrisY + s);
    eyes[s].yaw = asinDegrees(x / c.rangeUp(kIrisX + s));
    eyes[s].pitch = -asinDegrees(y / c.rangeUp(kIrisY + s));
  }
  // Positive yaw turns the image's right side (1) away from the camera.
  const int hidden = headYaw > 0.0 ? 1 : 0;
  const Eye& visible = eyes[1 - hidden];
  const double w = clamp01((std::abs(headYaw) - kHiddenEyeStartDegrees) /
                           (kHiddenEyeFullDegrees - kHiddenEyeStartDegrees));
  const bool wink = visible.blink > kClearlyClosed && eyes[hidden].blink < kClearlyOpen;
  if (w > 0.0 && !wink) blend(eyes[hidden], visible, w);

  const double lipsApart = c.up(m, kLipGap);
  const double jaw = c.up(m, kJawDrop);
  const double narrow = clamp01(0.7 * c.down(m, kMouthWidth) + 0.3 * c.up(m, kLipForward));
  double browInner = 0.0;

  float* b = out.arkit;
  for (int s = 0; s < kSideCount; ++s) {
    // The user's own side: the image's left is the user's left in a mirrored image.
    const bool userLeft = mirrored_ ? s == 0 : s == 1;
    const Eye& e = eyes[s];
    // Toward the nose is toward the image's right for the eye on the image's left.
    const double inward = s == 0 ? e.yaw : -e.yaw;
    const int eye = userLeft ? VISTREL_ARKIT_EYE_BLINK_LEFT : VISTREL_ARKIT_EYE_BLINK_RIGHT;
    b[eye + 0] = static_cast<float>(e.blink);
    b[eye + 1] = static_cast<float>(clamp01(e.pitch / kLookVerticalDegrees));   // down
    b[eye + 2] = static_cast<float>(clamp01(inward / kLookSidewaysDegrees));    // in
    b[eye + 3] = static_cast<float>(clamp01(-inward / kLookSidewaysDegrees));   // out
    b[eye + 4] = static_cast<float>(clamp01(-e.pitch / kLookVerticalDegrees));  // up
    b[eye + 6] = static_cast<float>(e.wide);
    out.gazeYaw[userLeft ? 0 : 1] = static_cast<float>(e.yaw);
    out.gazePitch[userLeft ? 0 : 1] = static_cast<float>(e.pitch);

    const double cornerUp = c.up(m, kCornerUp + s);
    const double cornerOut = c.up(m, kCornerOut + s);
    b[userLeft ? VISTREL_ARKIT_MOUTH_SMILE_LEFT : VISTREL_ARKIT_MOUTH_SMILE_RIGHT] =
        static_cast<float>(clamp01(cornerUp + 0.3 * cornerOut));
    b[userLeft ? VISTREL_ARKIT_MOUTH_STRETCH_LEFT : VISTREL_ARKIT_MOUTH_STRETCH_RIGHT] =
        static_cast<float>(clamp01(cornerOut - 0.5 * cornerUp));
    b[userLeft ? VISTREL_ARKIT_BROW_DOWN_LEFT : VISTREL_ARKIT_BROW_DOWN_RIGHT] =
        static_cast<float>(c.down(m, kBrowMean + s));
    b[userLeft ? VISTREL_ARKIT_BROW_OUTER_UP_LEFT : VISTREL_ARKIT_BROW_OUTER_UP_RIGHT] =
        static_cast<float>(c.up(m, kBrowOuter + s));
    browInner += 0.5 * c.up(m, kBrowInner + s);
  }
  b[VISTREL_ARKIT_JAW_OPEN] = static_cast<float>(jaw);
  b[VISTREL_ARKIT_MOUTH_CLOSE] = static_cast<float>(clamp01(jaw - lipsApart));
  b[VISTREL_ARKIT_MOUTH_FUNNEL] = static_cast<float>(narrow * lipsApart);
  b[VISTREL_ARKIT_MOUTH_PUCKER] = static_cast<float>(narrow * (1.0 - lipsApart));
  b[VISTREL_ARKIT_BROW_INNER_UP] = static_cast<float>(browInner);
  vistrel::blendshapesFromArkit(out.arkit, out.blendshapes);
  return out;
}
