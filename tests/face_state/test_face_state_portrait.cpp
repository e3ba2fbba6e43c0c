// The face state on real pictures, through the embedded networks and the tracking step: the
// astronaut portrait (eyes open, mouth closed) and the sample clip made of it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "face_state/face_state_estimator.h"
#include "geometry/face_geometry.h"
#include "sample/portrait.h"
#include "sample/sample_clip.h"
#include "tracking/face_tracker.h"

namespace vistrel {

namespace {

constexpr const char* kNames[VISTREL_ARKIT_COUNT] = VISTREL_ARKIT_NAMES;

FaceStateEstimator makeEstimator(bool smoothing) {
  FaceStateOptions options;
  options.smoothing = smoothing;
  options.mirroredImage = false;  // the pictures are the camera's own view
  return *FaceStateEstimator::create(options);
}

class FaceStateOnRealPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tracker_.createNetworks(1)) GTEST_SKIP() << "built without the networks";
    portrait_ = readPortrait(defaultSamplePortrait());
    ASSERT_FALSE(portrait_.empty()) << defaultSamplePortrait();
  }

  // The state of the first frame a fresh session sees of `bgr`, once the tracker has found
  // the face (a few frames, so its crop is turned by the measured roll): the coefficients
  // stand on the canonical neutral, not on a neutral learnt from this very picture.
  VistrelFaceState firstState(const cv::Mat& bgr) {
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    tracker_.reset();
    FaceResult result;
    for (int i = 0; i < 4; ++i) tracker_.track(rgb, result);
    EXPECT_TRUE(tracker_.hasMesh());
    FaceStateEstimator estimator = makeEstimator(false);
    return estimator.estimate(tracker_.hasMesh() ? tracker_.mesh() : nullptr, rgb.cols, rgb.rows, 1,
                              0.0);
  }

  FaceTracker tracker_;
  cv::Mat portrait_;
};

TEST_F(FaceStateOnRealPictures, PortraitHasOpenEyesAndAClosedMouth) {
  const VistrelFaceState s = firstState(portrait_);
  ASSERT_EQ(s.hasFace, 1);
  std::printf(
      "portrait: yaw %.2f pitch %.2f roll %.2f, translation (%.1f, %.1f, %.1f) cm, fit %.3f cm\n",
      s.yaw, s.pitch, s.roll, s.translation[0], s.translation[1], s.translation[2], s.fitError);
  for (int k = 0; k < VISTREL_ARKIT_COUNT; ++k) std::printf("  %s %.3f\n", kNames[k], s.arkit[k]);
  EXPECT_LT(s.blendshapes[VISTREL_BLENDSHAPE_EYE_BLINK_LEFT], 0.3f);
  EXPECT_LT(s.blendshapes[VISTREL_BLENDSHAPE_EYE_BLINK_RIGHT], 0.3f);
  EXPECT_LT(s.blendshapes[VISTREL_BLENDSHAPE_JAW_OPEN], 0.2f);
  // Read against the prior on a single frame, the relaxed eyes and brows and the closed jaw
  // are quiet: no grimace before a neutral is learnt. (The mouth smiles.)
  for (int k = 0; k < VISTREL_ARKIT_COUNT; ++k) {
    const bool mouth = k >= VISTREL_ARKIT_MOUTH_CLOSE && k <= VISTREL_ARKIT_MOUTH_UPPER_UP_RIGHT;
    const bool smileSquint =
        k == VISTREL_ARKIT_EYE_SQUINT_LEFT || k == VISTREL_ARKIT_EYE_SQUINT_RIGHT ||
        k == VISTREL_ARKIT_CHEEK_SQUINT_LEFT || k == VISTREL_ARKIT_CHEEK_SQUINT_RIGHT;
    if (!mouth && !smileSquint) {
      EXPECT_LE(s.arkit[k], 0.2f) << kNames[k];
    }
  }
  // A real face is not the canonical one: this one fits it to about a centimetre.
  EXPECT_LT(s.fitError, 1.5f);
  EXPECT_LT(s.translation[2], -10.0f) << "the face is in front of the camera";
}

TEST_F(FaceStateOnRealPictures, MirroredPortraitNegatesYawAndRollAndSwapsSides) {
  const VistrelFaceState s = firstState(portrait_);
  cv::Mat flipped;
  cv::flip(portrait_, flipped, 1);
  const VistrelFaceState m = firstState(flipped);
  ASSERT_EQ(s.hasFace, 1);
  ASSERT_EQ(m.hasFace, 1);
  std::printf("portrait yaw %.2f pitch %.2f roll %.2f; mirrored yaw %.2f pitch %.2f roll %.2f\n",
              s.yaw, s.pitch, s.roll, m.yaw, m.pitch, m.roll);
  EXPECT_NEAR(m.yaw, -s.yaw, 2.0);
  EXPECT_NEAR(m.roll, -s.roll, 2.0);
  EXPECT_NEAR(m.pitch, s.pitch, 2.0);
  EXPECT_NEAR(m.blendshapes[VISTREL_BLENDSHAPE_EYE_BLINK_LEFT],
              s.blendshapes[VISTREL_BLENDSHAPE_EYE_BLINK_RIGHT], 0.1);
  EXPECT_NEAR(m.blendshapes[VISTREL_BLENDSHAPE_EYE_BLINK_RIGHT],
              s.blendshapes[VISTREL_BLENDSHAPE_EYE_BLINK_LEFT], 0.1);
}

// The clip turns the portrait by up to 25 degrees either way (and back). The pose's roll agrees
// with the tracking step's roll in sign and within 2 degrees where the head is held (upright
// on the still frames, at the ends of the turns) and on nearly every frame of the turns; while
// the head turns, the two smoothings lag differently and this portrait's eye line sits 1.2
// degrees off its whole-face fit, so a few frames differ by up to 2.5 degrees. The first ten
// frames are left out: the tracking step's own roll needs them to settle.
TEST_F(FaceStateOnRealPictures, PoseRollAgreesWithTheTrackingRollOverTheClip) {
  const std::vector<SampleFrame> clip = makeSampleClip(defaultSamplePortrait());
  ASSERT_FALSE(clip.empty());
  FaceStateEstimator estimator = makeEstimator(true);
  tracker_.reset();
  FaceResult result;
  double worst = 0.0, worstHeld = 0.0;
  int compared = 0, within = 0;
  std::vector<double> stillYaw, stillPitch, stillRoll;
  std::vector<std::pair<double, double>> turning;  // the clip's roll, the pose's
  for (size_t i = 0; i < clip.size(); ++i) {
    cv::Mat rgb;
    cv::cvtColor(clip[i].image, rgb, cv::COLOR_BGR2RGB);
    const bool tracked = tracker_.track(rgb, result) == 0;
    const VistrelFaceState s = estimator.estimate(tracked ? tracker_.mesh() : nullptr, rgb.cols,
                                                  rgb.rows, static_cast<uint32_t>(i + 1), i / 30.0);
    if (!tracked) continue;
    ASSERT_EQ(s.hasFace, 1) << "frame " << i;

    // The tracking step's smoothed roll: that of its reported eye corners.
    const float trackedRoll = rollAngle(cv::Point2f(result.points[39].x, result.points[39].y),
                                        cv::Point2f(result.points[42].x, result.points[42].y));
    const double difference = std::abs(s.roll - trackedRoll);
    // The clip jumps from -25 degrees back to upright at the first still frame; both smoothings
    // take a few frames to follow.
    const bool settling = i < 10 || (i >= static_cast<size_t>(kSampleMovingFrames) && i < 160);
    if (settling) continue;
    if (s.roll * trackedRoll < 0.0f && std::abs(trackedRoll) > 2.0f)
      ADD_FAILURE() << "frame " << i << ": roll " << s.roll << " against " << trackedRoll;
    const bool held = clip[i].still || std::abs(std::abs(clip[i].roll) - 25.0) < 1.0;
    if (held) worstHeld = std::max(worstHeld, difference);
    if (clip[i].still) {
      stillYaw.push_back(s.yaw);
      stillPitch.push_back(s.pitch);
      stillRoll.push_back(s.roll);
      continue;
    }
    worst = std::max(worst, difference);
    turning.push_back({clip[i].roll, s.roll});
    within += difference < 2.0 ? 1 : 0;
    ++compared;
  }
  auto spread = [](const std::vector<double>& v) {
    double mean = 0.0, squares = 0.0;
    for (double x : v) mean += x / v.size();
    for (double x : v) squares += (x - mean) * (x - mean) / v.size();
    return std::sqrt(squares);
  };
  std::printf(
      "roll against the tracking step: %d of %d turning frames within 2 deg, worst %.2f; "
      "held %.2f; still frames: yaw sd %.3f deg, pitch sd %.3f deg\n",
      within, compared, worst, worstHeld, spread(stillYaw), spread(stillPitch));
  // Against the truth: the clip's roll on top of the portrait's own (the pose's still roll).
  double baseline = 0.0, worstAgainstTruth = 0.0;
  for (double roll : stillRoll) baseline += roll / stillRoll.size();
  for (const auto& [truth, pose] : turning)
    worstAgainstTruth = std::max(worstAgainstTruth, std::abs(pose - (truth + baseline)));
  std::printf("pose roll against the truth: worst %.2f deg\n", worstAgainstTruth);
  EXPECT_GT(compared, 130);
  EXPECT_LT(worstHeld, 2.0);
  EXPECT_GE(within, 0.9 * compared);
  EXPECT_LT(worstAgainstTruth, 2.0);
  // The 70 points keep their own, slower filter and read the roll from two eye corners, 1.4
  // degrees off the pose's on this portrait, so the two part by more than either does from the
  // truth where the pose follows its reading closely.
  EXPECT_LT(worst, 3.0);
  EXPECT_LT(spread(stillYaw), 0.2) << "still-frame jitter of the yaw, degrees";
  EXPECT_LT(spread(stillPitch), 0.2) << "still-frame jitter of the pitch, degrees";
  // What the pose filter is tuned for: a still head stays still.
  EXPECT_LE(spread(stillYaw), 0.05) << "still-frame jitter of the yaw, degrees";
  EXPECT_LE(spread(stillPitch), 0.05) << "still-frame jitter of the pitch, degrees";
}

}  // namespace

}  // namespace vistrel
