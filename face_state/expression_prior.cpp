#include "face_state/expression_prior.h"

namespace vistrel {
namespace {

// {mean, band, up, down[, relative]}, in eye spans unless relative. The measured values are
// given as C / P / R (see the header); where a pair differs by side, side 0 then side 1.
// C .236, P .29/.34, R .19/.18
constexpr MeasurePrior kEyeOpenPrior{0.27, 0.3, 0.35, 0.72, true};
// C 0, P -.010/.002, R -.016/.007
constexpr MeasurePrior kIrisXPrior{0.0, 0.02, 0.025, 0.025};
// C 0, P .013/.014, R -.022/-.027
constexpr MeasurePrior kIrisYPrior{0.0, 0.02, 0.02, 0.02};
// C -.034, P -.037/-.040, R -.033/-.030
constexpr MeasurePrior kLowerLidPrior{-0.036, 0.008, 0.06, 0.02};
// C .268, P .169/.165, R .122/.117
constexpr MeasurePrior kBrowInnerPrior{0.17, 0.02, 0.035, 0.04};
// C .183, P .164/.168, R .148/.147
constexpr MeasurePrior kBrowOuterPrior{0.165, 0.012, 0.03, 0.035};
// C .251, P .188/.189, R .152/.149
constexpr MeasurePrior kBrowMeanPrior{0.19, 0.01, 0.035, 0.04};
// C -.294, P -.218/-.215, R -.262/-.265
constexpr MeasurePrior kCheekPrior{-0.24, 0.035, 0.04, 0.04};
// C -.405, P -.345/-.348, R -.425/-.425
constexpr MeasurePrior kNoseWingPrior{-0.38, 0.04, 0.04, 0.04};
// C -.253, P -.139/-.105, R -.120/-.093
constexpr MeasurePrior kCornerUpPrior{-0.22, 0.02, 0.03, 0.05};
// C .276, P .348/.340, R .398/.404
constexpr MeasurePrior kCornerOutPrior{0.30, 0.02, 0.06, 0.06};
// C -.200, P -.277/-.269, R -.346/-.348
constexpr MeasurePrior kCornerDepthPrior{-0.25, 0.05, 0.05, 0.05};
// C -.140, P -.114/-.105, R -.127/-.121
constexpr MeasurePrior kUpperLipUpPrior{-0.13, 0.012, 0.035, 0.03};
// C .462, P .271/.278, R .445/.453: the chin's length differs widely between faces
constexpr MeasurePrior kLowerLipToChinPrior{0.38, 0.11, 0.05, 0.04};
// C .062, P .096, R .140
constexpr MeasurePrior kLipGapPrior{0.06, 0.03, 0.25, 0.03};
// C .823, P .577, R .866: faces differ widely in the length of the lower face
constexpr MeasurePrior kJawDropPrior{0.72, 0.2, 0.15, 0.06};
// C .553, P .689, R .802
constexpr MeasurePrior kMouthWidthPrior{0.60, 0.08, 0.15, 0.12};
// C -.034, P -.009, R -.064
constexpr MeasurePrior kLipForwardPrior{-0.035, 0.025, 0.03, 0.03};
// C .066, P .041, R .039
constexpr MeasurePrior kUpperLipThicknessPrior{0.055, 0.015, 0.03, 0.025};
// C .093, P .054, R .111
constexpr MeasurePrior kLowerLipThicknessPrior{0.085, 0.03, 0.035, 0.03};
// C 0, P .002, R .001
constexpr MeasurePrior kMouthShiftPrior{0.0, 0.01, 0.05, 0.05};
// C 0, P -.016, R -.011
constexpr MeasurePrior kChinShiftPrior{0.0, 0.018, 0.05, 0.05};
// C -.202, P -.158, R -.219
constexpr MeasurePrior kChinForwardPrior{-0.19, 0.03, 0.05, 0.05};
// C 1.187, P 1.218, R 1.316
constexpr MeasurePrior kCheekWidthPrior{1.23, 0.08, 0.06, 0.06};

}  // namespace

const MeasurePrior& measurePrior(int k) {
  if (k < kIrisX) return kEyeOpenPrior;
  if (k < kIrisY) return kIrisXPrior;
  if (k < kLowerLid) return kIrisYPrior;
  if (k < kBrowInner) return kLowerLidPrior;
  if (k < kBrowOuter) return kBrowInnerPrior;
  if (k < kBrowMean) return kBrowOuterPrior;
  if (k < kCheek) return kBrowMeanPrior;
  if (k < kNoseWing) return kCheekPrior;
  if (k < kCornerUp) return kNoseWingPrior;
  if (k < kCornerOut) return kCornerUpPrior;
  if (k < kCornerDepth) return kCornerOutPrior;
  if (k < kUpperLipUp) return kCornerDepthPrior;
  if (k < kLowerLipToChin) return kUpperLipUpPrior;
  if (k < kLipGap) return kLowerLipToChinPrior;
  switch (k) {
    case kLipGap:
      return kLipGapPrior;
    case kJawDrop:
      return kJawDropPrior;
    case kMouthWidth:
      return kMouthWidthPrior;
    case kLipForward:
      return kLipForwardPrior;
    case kUpperLipThickness:
      return kUpperLipThicknessPrior;
    case kLowerLipThickness:
      return kLowerLipThicknessPrior;
    case kMouthShift:
      return kMouthShiftPrior;
    case kChinShift:
      return kChinShiftPrior;
    case kChinForward:
      return kChinForwardPrior;
    default:
      return kCheekWidthPrior;
  }
}

}  // namespace vistrel
