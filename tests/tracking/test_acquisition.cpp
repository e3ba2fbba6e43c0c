// Acquiring a face with the embedded networks, on frames made from the sample portrait: the
// first frame of a turned head, the portrait beside a second face, and the extra landmark runs
// the sample clip costs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include <opencv2/imgproc.hpp>

#include "geometry/face_geometry.h"
#include "sample/sample_clip.h"
#include "sample/sample_metrics.h"
#include "support/portrait_scenes.h"
#include "tracking/face_tracker.h"

namespace vistrel {

namespace {

constexpr int kSettleFrames = 20;

class AcquiringAFace : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scenes_ = new PortraitScenes();
    FaceTracker tracker;
    if (scenes_->empty() || !tracker.createNetworks(1)) return;
    // The portrait's own roll: the settled roll on the upright frame.
    FaceResult result;
    const cv::Mat upright = scenes_->turned(0);
    for (int i = 0; i < kSettleFrames; ++i) tracker.track(upright, result);
    ownRoll_ = tracker.roll();
    networks_ = true;
  }
  static void TearDownTestSuite() {
    delete scenes_;
    scenes_ = nullptr;
  }

  void SetUp() override {
    ASSERT_FALSE(scenes_->empty()) << defaultSamplePortrait();
    if (!networks_ || !tracker_.createNetworks(1)) GTEST_SKIP() << "built without the networks";
  }

  static PortraitScenes* scenes_;
  static double ownRoll_;
  static bool networks_;
  FaceTracker tracker_;
  FaceResult result_;
};

PortraitScenes* AcquiringAFace::scenes_ = nullptr;
double AcquiringAFace::ownRoll_ = 0;
bool AcquiringAFace::networks_ = false;

class FirstFrameOfATurnedHead : public AcquiringAFace, public ::testing::WithParamInterface<int> {};

TEST_P(FirstFrameOfATurnedHead, MeasuresTheRollWithinThreeDegrees) {
  const int degrees = GetParam();
  ASSERT_EQ(tracker_.track(scenes_->turned(degrees), result_), 0);
  const StepTrace& step = tracker_.lastStep();
  EXPECT_TRUE(step.acquisition);
  EXPECT_NEAR(tracker_.roll(), degrees + ownRoll_, 3.0)
      << "turned by " << degrees << ", the portrait's own roll " << ownRoll_;
  // The reported points agree with the roll (the filter passes a first frame through).
  const float pointsRoll = rollAngle(cv::Point2f(result_.points[39].x, result_.points[39].y),
                                     cv::Point2f(result_.points[42].x, result_.points[42].y));
  EXPECT_NEAR(pointsRoll, tracker_.roll(), 0.01);
  EXPECT_LE(step.refinementRuns, 2);
  if (std::abs(degrees + ownRoll_) > 5.0) {
    EXPECT_GE(step.refinementRuns, 1) << "a leaning face is looked at again";
  }
}

INSTANTIATE_TEST_SUITE_P(MinusFortyToFortyDegrees, FirstFrameOfATurnedHead,
                         ::testing::Range(-40, 41, 5),
                         [](const ::testing::TestParamInfo<int>& info) {
                           const int d = info.param;
                           return (d < 0 ? "Minus" : "Plus") + std::to_string(std::abs(d));
                         });

// Leaning further than the detector finds faces (at 60 degrees either way it finds none): it
// looks again on the frame turned by 30 and 60 degrees either way, and the landmark stage on
// the crop turned by the lean of the look that found the face best; the refinement measures the
// rest. A face the detector still finds upright takes a third look.
class FirstFrameOfALeaningHead : public AcquiringAFace,
                                 public ::testing::WithParamInterface<int> {};

TEST_P(FirstFrameOfALeaningHead, IsFoundAndMeasuresTheRollWithinThreeDegrees) {
  const int degrees = GetParam();
  const long looksBefore = tracker_.turnedLooks();
  ASSERT_EQ(tracker_.track(scenes_->turned(degrees), result_), 0);
  const StepTrace& step = tracker_.lastStep();
  // At 70 degrees the face the detector still finds upright reads 3.3 degrees off after its
  // third look (the network's own reading of a crop turned to within a few degrees).
  const double tolerance = std::abs(degrees) >= 70 ? 3.5 : 3.0;
  EXPECT_NEAR(tracker_.roll(), degrees + ownRoll_, tolerance)
      << "turned by " << degrees << ", the portrait's own roll " << ownRoll_;
  EXPECT_LE(step.refinementRuns, FaceLook::kMaxRefinementRuns);
  EXPECT_EQ(tracker_.turnedLooks() - looksBefore, step.turnedLooks);
  EXPECT_TRUE(step.turnedLooks == 0 || step.turnedLooks == 4) << step.turnedLooks;
  std::printf("leaning %d degrees: %d turned detector looks, %d landmark runs\n", degrees,
              step.turnedLooks, step.landmarkRuns);
}

INSTANTIATE_TEST_SUITE_P(FiftyToSeventyDegrees, FirstFrameOfALeaningHead,
                         ::testing::Values(-70, -60, -50, 50, 60, 70),
                         [](const ::testing::TestParamInfo<int>& info) {
                           const int d = info.param;
                           return (d < 0 ? "Minus" : "Plus") + std::to_string(std::abs(d));
                         });

struct TwoFaceCase {
  const char* name;
  SecondFace second;
  bool secondOnTheLeft;
  bool firstChoiceIsTheSecondFace;  // the first-face rule picks the wrong face
};

void PrintTo(const TwoFaceCase& c, std::ostream* os) {
  *os << c.name;
}

class PortraitBesideASecondFace : public AcquiringAFace,
                                  public ::testing::WithParamInterface<TwoFaceCase> {};

// Over ten frames of the same picture every frame reports the frontal face, the first one
// included.
TEST_P(PortraitBesideASecondFace, FollowsTheFrontalFaceFromTheFirstFrame) {
  const TwoFaceCase& c = GetParam();
  const TwoFaceScene scene = scenes_->withSecondFace(c.second, c.secondOnTheLeft);
  for (int frame = 0; frame < 10; ++frame) {
    ASSERT_EQ(tracker_.track(scene.rgb, result_), 0) << "frame " << frame;
    ASSERT_TRUE(result_.hasFace) << "frame " << frame;
    const cv::Point centre((result_.faceLeft + result_.faceRight) / 2,
                           (result_.faceTop + result_.faceBottom) / 2);
    EXPECT_TRUE(scene.frontal.contains(centre)) << "frame " << frame << ": face at " << centre;
    EXPECT_FALSE(scene.second.contains(centre)) << "frame " << frame;
    if (frame == 0) {
      EXPECT_EQ(tracker_.lastStep().fallbackRuns, c.firstChoiceIsTheSecondFace ? 1 : 0)
          << "the picture does not show the case it is meant to";
    } else {
      EXPECT_EQ(tracker_.lastStep().landmarkRuns, 1) << "frame " << frame;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Acquisition, PortraitBesideASecondFace,
    ::testing::Values(TwoFaceCase{"SmallerFaceOnTheRight", SecondFace::smaller, false, false},
                      TwoFaceCase{"SmallerFaceOnTheLeft", SecondFace::smaller, true, false},
                      TwoFaceCase{"FaceTurnedAwayOnTheRight", SecondFace::turnedAway, false, true},
                      TwoFaceCase{"FaceTurnedAwayOnTheLeft", SecondFace::turnedAway, true, true}),
    [](const ::testing::TestParamInfo<TwoFaceCase>& info) { return std::string(info.param.name); });

// The sample clip acquires its face once, on the first frame (turned by -25 degrees), and
// follows it to the end: the extra runs happen there only, and the still frames jitter no more
// than before the extra runs and the unsmoothed roll (0.483 pixels).
TEST_F(AcquiringAFace, SampleClipCostsExtraRunsOnItsFirstFrameOnly) {
  const std::vector<SampleFrame> clip = makeSampleClip(defaultSamplePortrait());
  ASSERT_FALSE(clip.empty());
  std::vector<SampleMeasurement> measured;
  int acquisitions = 0, refinementRuns = 0, fallbackRuns = 0, landmarkRuns = 0;
  for (size_t i = 0; i < clip.size(); ++i) {
    cv::Mat rgb;
    cv::cvtColor(clip[i].image, rgb, cv::COLOR_BGR2RGB);
    tracker_.track(rgb, result_);
    const StepTrace& step = tracker_.lastStep();
    acquisitions += step.acquisition;
    refinementRuns += step.refinementRuns;
    fallbackRuns += step.fallbackRuns;
    landmarkRuns += step.landmarkRuns;
    if (i > 0) {
      EXPECT_EQ(step.landmarkRuns, 1) << "frame " << i;
    }
    SampleMeasurement m;
    m.hasFace = result_.hasFace;
    m.roll = tracker_.roll();
    for (int k = 0; k < kSamplePoints; ++k)
      m.points[k] = {result_.points[k].x, result_.points[k].y};
    measured.push_back(m);
  }
  const SampleReport report = evaluateSample(clip, measured);
  std::printf(
      "sample clip: %zu frames, %d landmark runs: %d acquisition(s), %d refinement run(s), %d "
      "fallback run(s); roll error mean %.2f max %.2f deg; jitter %.3f px\n",
      clip.size(), landmarkRuns, acquisitions, refinementRuns, fallbackRuns, report.rollErrorMean,
      report.rollErrorMax, report.jitterPx);
  EXPECT_EQ(report.framesWithFace, report.frames);
  EXPECT_EQ(acquisitions, 1);
  EXPECT_GE(refinementRuns, 1) << "the first frame leans by 25 degrees";
  EXPECT_LE(refinementRuns, 2);
  EXPECT_EQ(fallbackRuns, 0);
  EXPECT_EQ(landmarkRuns, static_cast<int>(clip.size()) + refinementRuns);
  EXPECT_LT(report.rollErrorMean, 1.5);
  EXPECT_LE(report.jitterPx, 0.483 * 1.1);
}

}  // namespace

}  // namespace vistrel
