#include "face_state/expression_solver.h"

#include <algorithm>
#include <cmath>

#include "face_state/arkit_coefficients.h"

namespace vistrel {

namespace {

// A full sideways or vertical look, in degrees, for the gaze angles.
constexpr double kLookSidewaysDegrees = 30.0;
constexpr double kLookVerticalDegrees = 25.0;
constexpr double kClearlyClosed = 0.7;
constexpr double kClearlyOpen = 0.3;
// Lips apart over the eye span: closed below kLipsClosed (a resting mouth shows up to about
// 0.1 with the teeth), fully open kLipsOpenRange beyond it.
constexpr double kLipsClosed = 0.1;
constexpr double kLipsOpenRange = 0.16;
// A narrowing of the eye beyond this share of its neutral opening, over kNarrowRange, is a
// squint when it comes with a smile (the cheeks push the lids together).
constexpr double kNarrowStart = 0.12;
constexpr double kNarrowRange = 0.3;
// Closed by more than kNarrowEnd less kNarrowFade the narrowing turns into a blink's.
constexpr double kNarrowEnd = 0.7;
constexpr double kNarrowFade = 0.2;
// Lips apart by more than this show the teeth in a smile, fully at kTeethShowingRange more:
// the upper lip is raised.
constexpr double kTeethShowing = 0.04;
constexpr double kTeethShowingRange = 0.12;

// 0 to 1; a negative zero becomes 0, so that no record carries "-0".
double clamp01(double v) {
  return std::min(1.0, std::max(0.0, v));
}

// One eye by image side, before the user's sides are assigned.
struct Eye {
  double blink, wide, squint, yaw, pitch;
};

void blend(Eye& hidden, const Eye& visible, double w) {
  hidden.blink += w * (visible.blink - hidden.blink);
  hidden.wide += w * (visible.wide - hidden.wide);
  hidden.squint += w * (visible.squint - hidden.squint);
  hidden.yaw += w * (visible.yaw - hidden.yaw);
  hidden.pitch += w * (visible.pitch - hidden.pitch);
}

// Signed deflection beyond the band, in range units: positive up, negative down.
double signedDeflection(const ExpressionCalibration& c, const ExpressionMeasures& m, int k) {
  return c.rawUp(m, k) - c.rawDown(m, k);
}

}  // namespace

Expression ExpressionSolver::solve(const ExpressionMeasures& m, const ExpressionCalibration& c,
                                   double headYaw) const {
  Expression out;
  if (!m.valid) return out;
  float* a = out.arkit;
  auto set = [a](int index, double value) { a[index] = static_cast<float>(clamp01(value)); };

  const double lipsApart = clamp01((m.value[kLipGap] - kLipsClosed) / kLipsOpenRange);
  const double chinDrop = c.up(m, kJawDrop);

  double smile[kSideCount];
  double narrowing[kSideCount];  // share of the neutral lid gap the eye has closed
  Eye eyes[kSideCount];
  for (int s = 0; s < kSideCount; ++s) {
    smile[s] = clamp01(c.up(m, kCornerUp + s) * (1.0 + 0.3 * c.up(m, kCornerOut + s)));
  }
  // A smile parts the lips without opening the jaw as far.
  const double jawOpen = std::max(chinDrop, lipsApart * (1.0 - 0.5 * std::max(smile[0], smile[1])));
  for (int s = 0; s < kSideCount; ++s) {
    Eye& e = eyes[s];
    e.blink = c.down(m, kEyeOpen + s);
    e.wide = c.up(m, kEyeOpen + s);
    const double neutralOpening = c.neutral(kEyeOpen + s);
    narrowing[s] = neutralOpening > 0.0 ? 1.0 - m.value[kEyeOpen + s] / neutralOpening : 0.0;
    // A smile narrows the eyes only so far: an eye closed beyond that winks or blinks.
    const double squintShare = clamp01((kNarrowEnd - narrowing[s]) / kNarrowFade);
    const double smileNarrowing =
        smile[s] * squintShare * clamp01((narrowing[s] - kNarrowStart) / kNarrowRange);
    e.squint = std::max(c.up(m, kLowerLid + s) * (1.0 - e.blink), smileNarrowing);
    // In a smile the narrowing is the squint's, not a blink's.
    e.blink = clamp01(e.blink - smileNarrowing);
    // A closing lid hides the iris: its position says less and less about the gaze.
    const double seen = 1.0 - e.blink;
    e.yaw = seen * kLookSidewaysDegrees * signedDeflection(c, m, kIrisX + s);
    e.pitch = -seen * kLookVerticalDegrees * signedDeflection(c, m, kIrisY + s);
  }
  // Positive yaw turns the image's right side (1) away from the camera.
  const int hidden = headYaw > 0.0 ? 1 : 0;
  const Eye& visible = eyes[1 - hidden];
  const double w = clamp01((std::abs(headYaw) - kHiddenEyeStartDegrees) /
                           (kHiddenEyeFullDegrees - kHiddenEyeStartDegrees));
  const bool wink = visible.blink > kClearlyClosed && eyes[hidden].blink < kClearlyOpen;
  if (w > 0.0 && !wink) blend(eyes[hidden], visible, w);

  const double narrow = clamp01(0.8 * c.down(m, kMouthWidth) + 0.2 * c.up(m, kLipForward));
  const double closed = 1.0 - lipsApart;
  double browInner = 0.0;
  for (int s = 0; s < kSideCount; ++s) {
    // The user's own side: the image's left is the user's left in a mirrored image.
    const bool userLeft = mirrored_ ? s == 0 : s == 1;
    auto side = [userLeft](int left, int right) { return userLeft ? left : right; };
    const Eye& e = eyes[s];
    // Toward the nose is toward the image's right for the eye on the image's left.
    const double inward = s == 0 ? e.yaw : -e.yaw;
    set(side(VISTREL_ARKIT_EYE_BLINK_LEFT, VISTREL_ARKIT_EYE_BLINK_RIGHT), e.blink);
    set(side(VISTREL_ARKIT_EYE_LOOK_DOWN_LEFT, VISTREL_ARKIT_EYE_LOOK_DOWN_RIGHT),
        e.pitch / kLookVerticalDegrees);
    set(side(VISTREL_ARKIT_EYE_LOOK_IN_LEFT, VISTREL_ARKIT_EYE_LOOK_IN_RIGHT),
        inward / kLookSidewaysDegrees);
    set(side(VISTREL_ARKIT_EYE_LOOK_OUT_LEFT, VISTREL_ARKIT_EYE_LOOK_OUT_RIGHT),
        -inward / kLookSidewaysDegrees);
    set(side(VISTREL_ARKIT_EYE_LOOK_UP_LEFT, VISTREL_ARKIT_EYE_LOOK_UP_RIGHT),
        -e.pitch / kLookVerticalDegrees);
    set(side(VISTREL_ARKIT_EYE_SQUINT_LEFT, VISTREL_ARKIT_EYE_SQUINT_RIGHT), e.squint);
    set(side(VISTREL_ARKIT_EYE_WIDE_LEFT, VISTREL_ARKIT_EYE_WIDE_RIGHT), e.wide);
    const double yaw = std::clamp(e.yaw, -45.0, 45.0), pitch = std::clamp(e.pitch, -45.0, 45.0);
    out.gazeYaw[userLeft ? 0 : 1] = static_cast<float>(yaw);
    out.gazePitch[userLeft ? 0 : 1] = static_cast<float>(pitch);

    const double cornerUp = c.rawUp(m, kCornerUp + s);
    const double browDown = c.down(m, kBrowMean + s);
    set(side(VISTREL_ARKIT_MOUTH_SMILE_LEFT, VISTREL_ARKIT_MOUTH_SMILE_RIGHT), smile[s]);
    set(side(VISTREL_ARKIT_MOUTH_FROWN_LEFT, VISTREL_ARKIT_MOUTH_FROWN_RIGHT),
        c.down(m, kCornerUp + s) - 1.5 * jawOpen);
    set(side(VISTREL_ARKIT_MOUTH_STRETCH_LEFT, VISTREL_ARKIT_MOUTH_STRETCH_RIGHT),
        c.rawUp(m, kCornerOut + s) - cornerUp);
    set(side(VISTREL_ARKIT_MOUTH_DIMPLE_LEFT, VISTREL_ARKIT_MOUTH_DIMPLE_RIGHT),
        c.rawDown(m, kCornerDepth + s) - cornerUp);
    const double teeth =
        smile[s] * clamp01((m.value[kLipGap] - kTeethShowing) / kTeethShowingRange);
    set(side(VISTREL_ARKIT_MOUTH_UPPER_UP_LEFT, VISTREL_ARKIT_MOUTH_UPPER_UP_RIGHT),
        std::max(c.up(m, kUpperLipUp + s) - jawOpen, teeth));
    set(side(VISTREL_ARKIT_MOUTH_LOWER_DOWN_LEFT, VISTREL_ARKIT_MOUTH_LOWER_DOWN_RIGHT),
        c.rawDown(m, kLowerLipToChin + s) - chinDrop - smile[s]);
    set(side(VISTREL_ARKIT_MOUTH_PRESS_LEFT, VISTREL_ARKIT_MOUTH_PRESS_RIGHT),
        closed * 0.5 * (c.down(m, kUpperLipThickness) + c.down(m, kLowerLipThickness)));
    set(side(VISTREL_ARKIT_BROW_DOWN_LEFT, VISTREL_ARKIT_BROW_DOWN_RIGHT), browDown);
    set(side(VISTREL_ARKIT_BROW_OUTER_UP_LEFT, VISTREL_ARKIT_BROW_OUTER_UP_RIGHT),
        c.up(m, kBrowOuter + s) * (1.0 - browDown) * clamp01(1.0 - 2.5 * narrowing[s]));
    set(side(VISTREL_ARKIT_CHEEK_SQUINT_LEFT, VISTREL_ARKIT_CHEEK_SQUINT_RIGHT),
        c.up(m, kCheek + s));
    set(side(VISTREL_ARKIT_NOSE_SNEER_LEFT, VISTREL_ARKIT_NOSE_SNEER_RIGHT),
        c.up(m, kNoseWing + s) - smile[s]);
    browInner += 0.5 * c.up(m, kBrowInner + s);
  }
  // Sideways movements toward the user's own left: the image's left (-x) in a mirrored image.
  const double towardUserLeft = mirrored_ ? -1.0 : 1.0;
  const double mouthShift = towardUserLeft * signedDeflection(c, m, kMouthShift);
  const double chinShift = towardUserLeft * signedDeflection(c, m, kChinShift);
  set(VISTREL_ARKIT_MOUTH_LEFT, mouthShift);
  set(VISTREL_ARKIT_MOUTH_RIGHT, -mouthShift);
  set(VISTREL_ARKIT_JAW_LEFT, chinShift);
  set(VISTREL_ARKIT_JAW_RIGHT, -chinShift);
  set(VISTREL_ARKIT_JAW_FORWARD, c.up(m, kChinForward));
  set(VISTREL_ARKIT_JAW_OPEN, jawOpen);
  set(VISTREL_ARKIT_MOUTH_CLOSE, chinDrop - lipsApart);
  set(VISTREL_ARKIT_MOUTH_FUNNEL, narrow * lipsApart);
  set(VISTREL_ARKIT_MOUTH_PUCKER, narrow * closed);
  set(VISTREL_ARKIT_MOUTH_ROLL_UPPER, closed * c.down(m, kUpperLipThickness));
  set(VISTREL_ARKIT_MOUTH_ROLL_LOWER, closed * c.down(m, kLowerLipThickness));
  const double shrugLower = c.down(m, kJawDrop);
  set(VISTREL_ARKIT_MOUTH_SHRUG_LOWER, shrugLower);
  set(VISTREL_ARKIT_MOUTH_SHRUG_UPPER,
      std::min(shrugLower, 0.5 * (c.up(m, kUpperLipUp) + c.up(m, kUpperLipUp + 1))));
  set(VISTREL_ARKIT_CHEEK_PUFF, closed * c.up(m, kCheekWidth));
  set(VISTREL_ARKIT_BROW_INNER_UP, browInner);
  set(VISTREL_ARKIT_TONGUE_OUT, 0.0);
  vistrel::blendshapesFromArkit(out.arkit, out.blendshapes);
  return out;
}

}  // namespace vistrel
