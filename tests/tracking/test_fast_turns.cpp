// A head turning by 5 degrees a frame (0 -> +30 -> -30 -> 0, at 30 frames a second), tracked
// with the embedded networks on frames made from the sample portrait. Besides the roll error,
// each frame's error is split into its sources: the lag of the crop (turned by the previous
// frame's roll), the landmark stage's reading on that crop, and the smoothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "geometry/face_geometry.h"
#include "support/portrait_scenes.h"
#include "tracking/face_tracker.h"
#include "tracking/frame_pipeline.h"

namespace vistrel {

namespace {

constexpr int kSettleFrames = 20;

struct ErrorSpread {
  double max = 0;
  double sum = 0;
  int count = 0;
  void add(double error) {
    max = std::max(max, std::abs(error));
    sum += std::abs(error);
    ++count;
  }
  double mean() const { return count > 0 ? sum / count : 0; }
};

struct SweepReport {
  ErrorSpread reported;   // the step's roll - true roll
  ErrorSpread lag;        // true roll - the crop's turn: how far the face leans in its crop
  ErrorSpread reading;    // roll of the landmark stage's points - true roll
  ErrorSpread smoothing;  // roll of the smoothed points - roll of the landmark stage's points
  ErrorSpread points;     // roll of the smoothed points - true roll
  int framesWithFace = 0;
};

class FastTurns : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scenes_.empty());
    if (!tracker_.createNetworks(1)) GTEST_SKIP() << "built without the networks";
  }

  // The portrait's own roll: the settled roll on the upright frame.
  double settle() {
    const cv::Mat upright = scenes_.turned(0);
    for (int i = 0; i < kSettleFrames; ++i) tracker_.track(upright, result_);
    return tracker_.roll();
  }

  // The roll of the reported (smoothed) points.
  double pointsRoll() const {
    return rollAngle(cv::Point2f(result_.points[39].x, result_.points[39].y),
                     cv::Point2f(result_.points[42].x, result_.points[42].y));
  }

  // The sweep; with `cropOnTheTruth` each frame's crop is turned by the true roll instead of the
  // previous frame's, which leaves the landmark stage and the smoothing as the only sources.
  SweepReport sweep(bool cropOnTheTruth) {
    const double baseline = settle();
    SweepReport report;
    for (double angle : sweepAngles()) {
      const double truth = angle + baseline;
      if (cropOnTheTruth) tracker_.setRoll(static_cast<float>(truth));
      if (tracker_.track(scenes_.turned(angle), result_) != 0) continue;
      ++report.framesWithFace;
      const StepTrace& step = tracker_.lastStep();
      report.reported.add(tracker_.roll() - truth);
      report.points.add(pointsRoll() - truth);
      report.lag.add(truth - step.cropRoll);
      report.reading.add(step.measuredRoll - truth);
      report.smoothing.add(pointsRoll() - step.measuredRoll);
    }
    std::printf(
        "%s: roll error max %.2f mean %.2f deg; lean in the crop max %.2f mean %.2f; landmark "
        "reading error max %.2f mean %.2f; smoothed points' roll error max %.2f mean %.2f, of "
        "which smoothing max %.2f mean %.2f\n",
        cropOnTheTruth ? "crop turned by the true roll" : "crop turned by the previous roll",
        report.reported.max, report.reported.mean(), report.lag.max, report.lag.mean(),
        report.reading.max, report.reading.mean(), report.points.max, report.points.mean(),
        report.smoothing.max, report.smoothing.mean());
    return report;
  }

  PortraitScenes scenes_;
  FaceTracker tracker_;
  FaceResult result_;
};

TEST_F(FastTurns, RollFollowsFiveDegreesAFrameWithinThreeDegrees) {
  const SweepReport report = sweep(/*cropOnTheTruth=*/false);
  EXPECT_EQ(report.framesWithFace, static_cast<int>(sweepAngles().size()));
  EXPECT_LE(report.reported.max, 3.0);
  EXPECT_LE(report.reported.mean(), 1.5);
  // The smoothed points lag behind (the filter's share, up to about 5 degrees at reversals).
  EXPECT_LE(report.points.max, 5.0);
}

// With no lag of the crop, what is left is the landmark stage's own reading.
TEST_F(FastTurns, LandmarkStageReadsACropTurnedByTheTrueRollWithinOneAndAHalfDegrees) {
  const SweepReport report = sweep(/*cropOnTheTruth=*/true);
  EXPECT_EQ(report.framesWithFace, static_cast<int>(sweepAngles().size()));
  EXPECT_LE(report.lag.max, 1e-3);
  EXPECT_LE(report.reading.max, 1.5);
}

// The head pose's roll, through the face state's filter, on the same sweep: avatars follow the
// pose, so it must keep up with the turn as well as the crop does.
TEST(FastTurnsOfThePose, ReportedRollFollowsFiveDegreesAFrameWithinThreeDegrees) {
  const PortraitScenes scenes;
  ASSERT_FALSE(scenes.empty());
  FaceStateOptions cameraView;
  cameraView.mirroredImage = false;
  FramePipeline pipeline(cameraView);
  if (!pipeline.tracker().createNetworks(1)) GTEST_SKIP() << "built without the networks";
  FaceResult result;
  VistrelFaceState state{};
  for (int i = 0; i < kSettleFrames; ++i) state = pipeline.process(scenes.turned(0), result);
  ASSERT_EQ(state.hasFace, 1);
  const double baseline = state.roll;  // the portrait's own roll
  ErrorSpread reported, unsmoothed;
  for (double angle : sweepAngles()) {
    state = pipeline.process(scenes.turned(angle), result);
    ASSERT_EQ(state.hasFace, 1) << "at " << angle << " degrees";
    reported.add(state.roll - (angle + baseline));
    unsmoothed.add(pipeline.faceState()->lastPose().angles.roll - (angle + baseline));
  }
  std::printf(
      "pose roll on the 5-degree sweep: error max %.2f mean %.2f deg (unsmoothed max %.2f "
      "mean %.2f)\n",
      reported.max, reported.mean(), unsmoothed.max, unsmoothed.mean());
  EXPECT_LE(reported.max, 3.0);
}

}  // namespace

}  // namespace vistrel
