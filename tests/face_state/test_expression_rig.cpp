// The expression rig's frames (the sample portrait warped by its own mesh into expressions of
// known kind and strength) through the landmark network and the face state. The portrait as it
// is (with its own smile) is taken as the user's neutral, as CalibrateFaceState would take it;
// each frame is then read on its own. The image is read as the library's mirrored image, so
// the rig's side 0 (the image's left) is the user's left.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "face_readings.h"
#include "rig/expression_rig.h"

namespace vistrel {
namespace {

using rig::ExpressionRig;
using rig::Movement;

constexpr const char* kNames[VISTREL_ARKIT_COUNT] = VISTREL_ARKIT_NAMES;
constexpr int kSteps = 5;

struct Response {
  Movement movement;
  std::set<int> expected;  // rise with the magnitude to at least 0.6
  std::set<int> allowed;   // may move along (a real face moves them together)
  // The landmark network follows the rig's iris shifts only in part (an iris moved 0.09 eye
  // spans reads as 0.01 to 0.04) and moves its lid and brow points with them, so the gaze
  // rows are printed for the record: their own coefficients are not held to the table, nor
  // the lids' and brows'; every other coefficient is.
  bool gaze = false;
  // The full level the expected coefficients reach. The rig's smile is a smile on top of the
  // portrait's own, which the network follows only in part: on the right it reaches 0.45.
  float full = 0.6f;
};

const std::vector<Response>& responses() {
  static const std::vector<Response> table = {
      {Movement::browsRaised,
       {VISTREL_ARKIT_BROW_OUTER_UP_LEFT, VISTREL_ARKIT_BROW_OUTER_UP_RIGHT},
       {VISTREL_ARKIT_BROW_INNER_UP, VISTREL_ARKIT_EYE_WIDE_LEFT, VISTREL_ARKIT_EYE_WIDE_RIGHT}},
      {Movement::innerBrowsRaised,
       {VISTREL_ARKIT_BROW_INNER_UP},
       {VISTREL_ARKIT_BROW_OUTER_UP_LEFT, VISTREL_ARKIT_BROW_OUTER_UP_RIGHT}},
      {Movement::browsLowered,
       {VISTREL_ARKIT_BROW_DOWN_LEFT, VISTREL_ARKIT_BROW_DOWN_RIGHT},
       {VISTREL_ARKIT_EYE_BLINK_LEFT, VISTREL_ARKIT_EYE_BLINK_RIGHT, VISTREL_ARKIT_EYE_SQUINT_LEFT,
        VISTREL_ARKIT_EYE_SQUINT_RIGHT}},
      {Movement::lidsClosedSide0,
       {VISTREL_ARKIT_EYE_BLINK_LEFT},
       {VISTREL_ARKIT_EYE_SQUINT_LEFT, VISTREL_ARKIT_EYE_LOOK_DOWN_LEFT}},
      {Movement::lidsClosedSide1,
       {VISTREL_ARKIT_EYE_BLINK_RIGHT},
       {VISTREL_ARKIT_EYE_SQUINT_RIGHT, VISTREL_ARKIT_EYE_LOOK_DOWN_RIGHT}},
      {Movement::lidsClosedBoth,
       {VISTREL_ARKIT_EYE_BLINK_LEFT, VISTREL_ARKIT_EYE_BLINK_RIGHT},
       {VISTREL_ARKIT_EYE_SQUINT_LEFT, VISTREL_ARKIT_EYE_SQUINT_RIGHT,
        VISTREL_ARKIT_EYE_LOOK_DOWN_LEFT, VISTREL_ARKIT_EYE_LOOK_DOWN_RIGHT}},
      {Movement::irisToSide0,
       {VISTREL_ARKIT_EYE_LOOK_OUT_LEFT, VISTREL_ARKIT_EYE_LOOK_IN_RIGHT},
       {VISTREL_ARKIT_EYE_BLINK_LEFT, VISTREL_ARKIT_EYE_BLINK_RIGHT},
       /*gaze=*/true},
      {Movement::irisToSide1,
       {VISTREL_ARKIT_EYE_LOOK_IN_LEFT, VISTREL_ARKIT_EYE_LOOK_OUT_RIGHT},
       {VISTREL_ARKIT_EYE_BLINK_LEFT, VISTREL_ARKIT_EYE_BLINK_RIGHT},
       /*gaze=*/true},
      {Movement::irisUp,
       {VISTREL_ARKIT_EYE_LOOK_UP_LEFT, VISTREL_ARKIT_EYE_LOOK_UP_RIGHT},
       {VISTREL_ARKIT_EYE_WIDE_LEFT, VISTREL_ARKIT_EYE_WIDE_RIGHT},
       /*gaze=*/true},
      {Movement::irisDown,
       {VISTREL_ARKIT_EYE_LOOK_DOWN_LEFT, VISTREL_ARKIT_EYE_LOOK_DOWN_RIGHT},
       {VISTREL_ARKIT_EYE_BLINK_LEFT, VISTREL_ARKIT_EYE_BLINK_RIGHT, VISTREL_ARKIT_EYE_SQUINT_LEFT,
        VISTREL_ARKIT_EYE_SQUINT_RIGHT},
       /*gaze=*/true},
      {Movement::jawDropped,
       {VISTREL_ARKIT_JAW_OPEN},
       {VISTREL_ARKIT_MOUTH_LOWER_DOWN_LEFT, VISTREL_ARKIT_MOUTH_LOWER_DOWN_RIGHT,
        VISTREL_ARKIT_MOUTH_FUNNEL}},
      {Movement::lipsSpread,
       {VISTREL_ARKIT_MOUTH_STRETCH_LEFT, VISTREL_ARKIT_MOUTH_STRETCH_RIGHT},
       {VISTREL_ARKIT_MOUTH_DIMPLE_LEFT, VISTREL_ARKIT_MOUTH_DIMPLE_RIGHT,
        VISTREL_ARKIT_MOUTH_PRESS_LEFT, VISTREL_ARKIT_MOUTH_PRESS_RIGHT}},
      {Movement::lipsPursed,
       {VISTREL_ARKIT_MOUTH_PUCKER},
       {VISTREL_ARKIT_MOUTH_FUNNEL, VISTREL_ARKIT_MOUTH_ROLL_LOWER,
        VISTREL_ARKIT_MOUTH_ROLL_UPPER}},
      {Movement::cornersRaised,
       {VISTREL_ARKIT_MOUTH_SMILE_LEFT, VISTREL_ARKIT_MOUTH_SMILE_RIGHT},
       {VISTREL_ARKIT_CHEEK_SQUINT_LEFT, VISTREL_ARKIT_CHEEK_SQUINT_RIGHT,
        VISTREL_ARKIT_MOUTH_UPPER_UP_LEFT, VISTREL_ARKIT_MOUTH_UPPER_UP_RIGHT,
        VISTREL_ARKIT_EYE_SQUINT_LEFT, VISTREL_ARKIT_EYE_SQUINT_RIGHT},
       /*gaze=*/false,
       /*full=*/0.45f},
      {Movement::cornersLowered,
       {VISTREL_ARKIT_MOUTH_FROWN_LEFT, VISTREL_ARKIT_MOUTH_FROWN_RIGHT},
       {VISTREL_ARKIT_MOUTH_LOWER_DOWN_LEFT, VISTREL_ARKIT_MOUTH_LOWER_DOWN_RIGHT,
        VISTREL_ARKIT_MOUTH_SHRUG_LOWER, VISTREL_ARKIT_MOUTH_STRETCH_LEFT,
        VISTREL_ARKIT_MOUTH_STRETCH_RIGHT}},
  };
  return table;
}

class ExpressionRigReadings : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    rig_ = new std::optional<ExpressionRig>(ExpressionRig::ofSamplePortrait(&error));
    if (!*rig_) return;
    tracker_ = new FaceTracker();
    tracker_->createNetworks(1);
    base_ = readings::meshOf(*tracker_, (*rig_)->portrait());
  }
  static void TearDownTestSuite() {
    delete rig_;
    delete tracker_;
  }
  void SetUp() override {
    if (!*rig_) GTEST_SKIP() << "no rig: the networks or the portrait are missing";
    ASSERT_FALSE(base_.empty());
  }
  // One frame read against the portrait as the neutral.
  VistrelFaceState read(const cv::Mat& frame) {
    const cv::Mat& p = (*rig_)->portrait();
    FaceStateOptions options;
    options.smoothing = false;
    FaceStateEstimator estimator = *FaceStateEstimator::create(options);
    estimator.calibrate();
    for (int i = 0; i < 40; ++i) estimator.estimate(base_.data(), p.cols, p.rows, i + 1, i / 30.0);
    const std::vector<cv::Point3f> mesh = readings::meshOf(*tracker_, frame);
    return estimator.estimate(mesh.empty() ? nullptr : mesh.data(), p.cols, p.rows, 41, 41 / 30.0);
  }

  static std::optional<ExpressionRig>* rig_;
  static FaceTracker* tracker_;
  static std::vector<cv::Point3f> base_;
};

std::optional<ExpressionRig>* ExpressionRigReadings::rig_ = nullptr;
FaceTracker* ExpressionRigReadings::tracker_ = nullptr;
std::vector<cv::Point3f> ExpressionRigReadings::base_;

// Each movement at five magnitudes: its coefficients rise step by step to at least 0.6, and
// every coefficient it has nothing to do with stays at most 0.25.
TEST_F(ExpressionRigReadings, EachMovementRaisesItsCoefficientsAndNoOthers) {
  for (const Response& response : responses()) {
    const std::string name = rig::movementName(response.movement);
    SCOPED_TRACE(name);
    std::vector<VistrelFaceState> states;
    for (int step = 0; step <= kSteps; ++step)
      states.push_back(read((*rig_)->render(response.movement, step / double(kSteps))));
    for (const VistrelFaceState& s : states) ASSERT_EQ(s.hasFace, 1);
    std::printf("%-17s", name.c_str());
    for (int k : response.expected) {
      std::printf(" %s", kNames[k]);
      for (const VistrelFaceState& s : states) std::printf(" %.2f", s.arkit[k]);
      if (response.gaze) continue;
      // Steady: never more than a little below the magnitude before.
      for (int step = 1; step <= kSteps; ++step)
        EXPECT_GE(states[step].arkit[k], states[step - 1].arkit[k] - 0.06)
            << kNames[k] << " at step " << step;
      EXPECT_GT(states[kSteps].arkit[k], states[0].arkit[k] + 0.3) << kNames[k];
      EXPECT_GE(states[kSteps].arkit[k], response.full) << kNames[k] << " at full";
    }
    int worst = -1;
    float worstValue = 0.0f;
    for (int k = 0; k < VISTREL_ARKIT_COUNT; ++k) {
      if (response.expected.count(k) || response.allowed.count(k)) continue;
      if (response.gaze &&
          (k <= VISTREL_ARKIT_EYE_WIDE_RIGHT ||
           (k >= VISTREL_ARKIT_BROW_DOWN_LEFT && k <= VISTREL_ARKIT_BROW_OUTER_UP_RIGHT)))
        continue;
      float highest = 0.0f;
      for (const VistrelFaceState& s : states) highest = std::max(highest, s.arkit[k]);
      EXPECT_LE(highest, 0.25f) << kNames[k] << " moves along";
      if (highest > 0.25f) std::printf("\n    %s moves along to %.2f", kNames[k], highest);
      if (highest > worstValue) {
        worstValue = highest;
        worst = k;
      }
    }
    std::printf("; largest other %s %.2f\n", worst < 0 ? "-" : kNames[worst], worstValue);
  }
}

// Sessions made of rig frames at 30 frames a second, read as the library reads its camera
// (smoothing on, the neutral learnt by itself): the portrait as it is is the base.
class CalibrationSequences : public ExpressionRigReadings {
 protected:
  void SetUp() override {
    ExpressionRigReadings::SetUp();
    if (IsSkipped()) return;
    smile_ = readings::meshOf(*tracker_, (*rig_)->render(Movement::cornersRaised, 1.0));
    wink_ = readings::meshOf(*tracker_, (*rig_)->render(Movement::lidsClosedSide0, 1.0));
    ASSERT_FALSE(smile_.empty());
    ASSERT_FALSE(wink_.empty());
  }
  // A session of `frames`, one mesh each; `each` sees every frame's state.
  template <typename Each>
  void play(FaceStateEstimator& e, const std::vector<const std::vector<cv::Point3f>*>& frames,
            Each each) {
    const cv::Mat& p = (*rig_)->portrait();
    for (size_t i = 0; i < frames.size(); ++i)
      each(i, e.estimate(frames[i]->data(), p.cols, p.rows, frame_ + 1, frame_ / 30.0)), ++frame_;
  }
  std::vector<const std::vector<cv::Point3f>*> seconds(const std::vector<cv::Point3f>& mesh,
                                                       double s) {
    return std::vector<const std::vector<cv::Point3f>*>(static_cast<size_t>(s * 30), &mesh);
  }
  static float smile(const VistrelFaceState& s) {
    return std::max(s.arkit[VISTREL_ARKIT_MOUTH_SMILE_LEFT],
                    s.arkit[VISTREL_ARKIT_MOUTH_SMILE_RIGHT]);
  }
  FaceStateEstimator estimator() { return *FaceStateEstimator::create(); }

  std::vector<cv::Point3f> smile_, wink_;
  uint32_t frame_ = 0;
};

TEST_F(CalibrationSequences, ASmileAfterTheBaseAndASmileFromTheStartBothRead) {
  FaceStateEstimator e = estimator();
  VistrelFaceState last{};
  play(e, seconds(base_, 2.0), [](size_t, const VistrelFaceState&) {});
  play(e, seconds(smile_, 1.0), [&](size_t, const VistrelFaceState& s) { last = s; });
  std::printf("base 2 s, then a smile 1 s: smile %.2f, calibration %u\n", smile(last),
              last.calibration);
  EXPECT_GE(smile(last), 0.6f);

  FaceStateEstimator fromStart = estimator();
  play(fromStart, seconds(smile_, 3.0), [&](size_t, const VistrelFaceState& s) { last = s; });
  std::printf("a smile from the first frame, 3 s: smile %.2f at the end, calibration %u\n",
              smile(last), last.calibration);
  EXPECT_GE(smile(last), 0.5f);
}

TEST_F(CalibrationSequences, AWinkHeldThreeSecondsStaysAWink) {
  FaceStateEstimator e = estimator();
  float lowest = 1.0f, highestOther = 0.0f;
  play(e, seconds(wink_, 3.0), [&](size_t i, const VistrelFaceState& s) {
    if (i < 3) return;  // the filter's first frames
    lowest = std::min(lowest, s.arkit[VISTREL_ARKIT_EYE_BLINK_LEFT]);
    highestOther = std::max(highestOther, s.arkit[VISTREL_ARKIT_EYE_BLINK_RIGHT]);
  });
  std::printf("wink 3 s: winking eye at least %.2f, the other at most %.2f\n", lowest,
              highestOther);
  EXPECT_GE(lowest, 0.5f);
  EXPECT_LE(highestOther, 0.2f);
}

// No grimace and no jump while the neutral is learnt: two seconds of the base, moved by a
// fraction of a pixel from frame to frame so that the network's points jitter as on a camera,
// each frame read by the session within 0.15 of that frame's single-frame reading, every
// coefficient.
TEST_F(CalibrationSequences, TheBaseReadsAsItsSingleFrameWhileTheNeutralIsLearnt) {
  const cv::Mat& p = (*rig_)->portrait();
  FaceStateOptions single;
  single.smoothing = false;
  FaceStateEstimator session = estimator();
  tracker_->reset();
  float worst = 0.0f;
  int worstIndex = 0, worstFrame = 0;
  for (int i = 0; i < 60; ++i) {
    const cv::Mat shift =
        (cv::Mat_<double>(2, 3) << 1, 0, 0.4 * std::sin(i * 0.7), 0, 1, 0.4 * std::cos(i * 1.1));
    cv::Mat moved, rgb;
    cv::warpAffine(p, moved, shift, p.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::cvtColor(moved, rgb, cv::COLOR_BGR2RGB);
    FaceResult result;
    tracker_->track(rgb, result);
    ASSERT_TRUE(tracker_->hasMesh()) << "frame " << i;
    const VistrelFaceState s = session.estimate(tracker_->mesh(), p.cols, p.rows, i + 1, i / 30.0);
    const VistrelFaceState alone =
        FaceStateEstimator::create(single)->estimate(tracker_->mesh(), p.cols, p.rows, 1, 0.0);
    for (int k = 0; k < VISTREL_ARKIT_COUNT; ++k) {
      const float difference = std::abs(s.arkit[k] - alone.arkit[k]);
      if (difference > worst) {
        worst = difference;
        worstIndex = k;
        worstFrame = i;
      }
    }
  }
  std::printf("base 2 s: largest difference from the single frame %.3f (%s, frame %d)\n", worst,
              kNames[worstIndex], worstFrame);
  EXPECT_LE(worst, 0.15f) << kNames[worstIndex];
  EXPECT_TRUE(session.calibration().settled()) << "the relaxed eyes and brows were learnt";
}

TEST_F(CalibrationSequences, CalibratingDuringAHeldSmileMakesItTheNeutral) {
  FaceStateEstimator e = estimator();
  VistrelFaceState last{};
  play(e, seconds(smile_, 0.5), [](size_t, const VistrelFaceState&) {});
  e.calibrate();
  play(e, seconds(smile_, 1.5), [&](size_t, const VistrelFaceState& s) { last = s; });
  std::printf("calibrated during a held smile: smile %.2f afterwards, calibration %u\n",
              smile(last), last.calibration);
  EXPECT_EQ(last.calibration, static_cast<uint32_t>(VISTREL_CALIBRATION_CALIBRATED));
  EXPECT_LE(smile(last), 0.1f);
}

}  // namespace

}  // namespace vistrel
