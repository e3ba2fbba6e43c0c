// The per-frame tracking step with scripted networks: face choice, crop turn, back-rotation,
// box hold, roll rules, what a lost or rejected face leaves behind, and the extra landmark runs
// on acquiring a face (other boxes, a second look at a leaning face).
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/core.hpp>

#include "geometry/face_geometry.h"
#include "session/face_tracker.h"
#include "session/track_frame.h"
#include "support/scripted_stages.h"

namespace {

FaceBox box(int x, int y, int side, float score) {
  return FaceBox{x, y, side, side, score};
}

struct ChoiceCase {
  const char* name;
  std::vector<FaceBox> boxes;
  cv::Rect lastDetection;
  int expected;  // index of the chosen box
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ChoiceCase& c, std::ostream* os) {
  *os << c.name;
}

class FaceChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(FaceChoice, PicksTheExpectedBox) {
  const ChoiceCase& c = GetParam();
  const FaceBox& want = c.boxes[c.expected];
  EXPECT_EQ(chooseFace(c.boxes, c.lastDetection, 640, 480),
            cv::Rect(want.x, want.y, want.width, want.height));
}

INSTANTIATE_TEST_SUITE_P(
    TrackingStep, FaceChoice,
    ::testing::Values(
        ChoiceCase{"SingleWeakBoxOutsideIsTaken", {box(-100, -100, 80, 0.2f)}, {}, 0},
        ChoiceCase{
            "WiderCloseScoreWins", {box(100, 100, 100, 0.95f), box(300, 100, 120, 0.93f)}, {}, 1},
        ChoiceCase{
            "WiderBelowStrongStays", {box(100, 100, 100, 0.95f), box(300, 100, 120, 0.89f)}, {}, 0},
        ChoiceCase{"WiderTooFarBelowBestStays",
                   {box(100, 100, 100, 0.99f), box(300, 100, 120, 0.94f)},
                   {},
                   0},
        // m = 24; the right edge at 640 + 25 is not inside 640 + 24.
        ChoiceCase{"WiderPastTheRightEdgeStays",
                   {box(100, 100, 100, 0.95f), box(545, 100, 120, 0.93f)},
                   {},
                   0},
        ChoiceCase{"WiderJustInsideTheMarginWins",
                   {box(100, 100, 100, 0.95f), box(543, 100, 120, 0.93f)},
                   {},
                   1},
        ChoiceCase{"EqualWidthKeepsTheEarlier",
                   {box(100, 100, 120, 0.95f), box(300, 100, 120, 0.94f)},
                   {},
                   0},
        ChoiceCase{"FollowingKeepsTheOverlappingFace",
                   {box(400, 100, 150, 0.99f), box(105, 100, 100, 0.8f)},
                   {100, 100, 100, 100},
                   1},
        ChoiceCase{"FollowingSkipsWeakBoxes",
                   {box(400, 100, 150, 0.99f), box(100, 100, 100, 0.69f)},
                   {100, 100, 100, 100},
                   0},
        ChoiceCase{"FollowingKeepsTheFirstWhenNothingOverlapsMore",
                   {box(100, 100, 100, 0.5f), box(400, 100, 100, 0.9f)},
                   {100, 100, 100, 100},
                   0}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST(TrackingStep, RollRuleKeepsNinetyAndResetsBeyond) {
  EXPECT_EQ(limitRoll(90.0f), 90.0f);
  EXPECT_EQ(limitRoll(-90.0f), -90.0f);
  EXPECT_EQ(limitRoll(90.5f), 0.0f);
  EXPECT_EQ(limitRoll(-90.5f), 0.0f);
}

struct FallbackCase {
  const char* name;
  std::vector<FaceBox> boxes;
  int chosen;                 // index of the rejected choice
  std::vector<int> expected;  // indexes of the boxes to try, in order
};

void PrintTo(const FallbackCase& c, std::ostream* os) {
  *os << c.name;
}

class FallbackOrder : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(FallbackOrder, TriesTheOtherStrongBoxesBestFirst) {
  const FallbackCase& c = GetParam();
  const FaceBox& chosen = c.boxes[c.chosen];
  std::vector<cv::Rect> expected;
  for (int i : c.expected) {
    expected.emplace_back(c.boxes[i].x, c.boxes[i].y, c.boxes[i].width, c.boxes[i].height);
  }
  EXPECT_EQ(fallbackCandidates(c.boxes, cv::Rect(chosen.x, chosen.y, chosen.width, chosen.height),
                               /*minScore=*/0.7f, /*maxCount=*/2),
            expected);
}

INSTANTIATE_TEST_SUITE_P(
    TrackingStep, FallbackOrder,
    ::testing::Values(
        FallbackCase{"OnlyBoxLeavesNothing", {box(100, 100, 100, 0.95f)}, 0, {}},
        FallbackCase{"OthersByDescendingScore",
                     {box(10, 10, 50, 0.95f), box(100, 10, 50, 0.80f), box(200, 10, 50, 0.90f)},
                     0,
                     {2, 1}},
        FallbackCase{"ChosenWiderBoxIsLeftOutWhereverItStands",
                     {box(10, 10, 50, 0.97f), box(100, 10, 90, 0.95f), box(200, 10, 50, 0.75f)},
                     1,
                     {0, 2}},
        FallbackCase{"BelowTheDetectorThresholdIsLeftOut",
                     {box(10, 10, 50, 0.95f), box(100, 10, 50, 0.69f), box(200, 10, 50, 0.70f)},
                     0,
                     {2}},
        FallbackCase{"AtMostTwo",
                     {box(10, 10, 50, 0.99f), box(100, 10, 50, 0.98f), box(200, 10, 50, 0.97f),
                      box(300, 10, 50, 0.96f)},
                     0,
                     {1, 2}},
        FallbackCase{"EqualScoresKeepTheDetectorsOrder",
                     {box(10, 10, 50, 0.95f), box(100, 10, 50, 0.90f), box(200, 10, 50, 0.90f)},
                     0,
                     {1, 2}},
        FallbackCase{"ADuplicateOfTheChosenBoxIsLeftOut",
                     {box(10, 10, 50, 0.95f), box(10, 10, 50, 0.90f), box(200, 10, 50, 0.80f)},
                     0,
                     {2}}),
    [](const ::testing::TestParamInfo<FallbackCase>& info) {
      return std::string(info.param.name);
    });

TEST(TrackingStep, FaceLeansInItsCropBeyondTheThresholdOnly) {
  EXPECT_TRUE(leansInCrop(/*measuredRoll=*/5.0f, /*cropRoll=*/0.0f, /*threshold=*/1.0f));
  EXPECT_TRUE(leansInCrop(-3.0f, 0.0f, 1.0f));
  EXPECT_FALSE(leansInCrop(1.0f, 0.0f, 1.0f)) << "strictly beyond the threshold";
  EXPECT_FALSE(leansInCrop(20.5f, 20.0f, 1.0f)) << "already turned by about that much";
  EXPECT_TRUE(leansInCrop(12.0f, 20.0f, 1.0f));
}

TEST(TrackingStep, ReportedBoxHoldsAboveNinetyPercentOverlap) {
  const cv::Rect reported(100, 100, 100, 100);
  EXPECT_EQ(holdReportedBox(reported, cv::Rect(101, 100, 100, 100)), reported);  // IoU 0.98
  const cv::Rect moved(110, 100, 100, 100);                                      // IoU 0.82
  EXPECT_EQ(holdReportedBox(reported, moved), moved);
}

// A tracker with scripted networks on a plain 640 x 480 picture.
class TrackFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Spread over a 100 x 100 crop, with the inner eye corners 39 and 42 level.
    for (int k = 0; k < kFacePointCount; ++k) {
      points_[k] = cv::Point3f(20.0f + k, 30.0f + (k % 7) * 5.0f, 0.5f * k);
    }
    points_[39] = cv::Point3f(35, 40, 1);
    points_[42] = cv::Point3f(65, 40, 2);
  }

  // Installs scripted networks into `tracker` that answer with points_.
  ScriptedLandmarker& script(FaceTracker& tracker, std::deque<std::vector<FaceBox>> frames) {
    auto landmarker = std::make_unique<ScriptedLandmarker>();
    ScriptedLandmarker& handle = *landmarker;
    std::copy(points_, points_ + kFacePointCount, landmarker->points);
    tracker.setStages(std::make_unique<ScriptedDetector>(std::move(frames)), std::move(landmarker));
    return handle;
  }
  ScriptedLandmarker& script(std::deque<std::vector<FaceBox>> frames) {
    return script(tracker_, std::move(frames));
  }

  FaceTracker tracker_;
  FaceResult result_;
  cv::Mat image_ = cv::Mat(480, 640, CV_8UC3, cv::Scalar(40, 80, 120));
  cv::Point3f points_[kFacePointCount];
};

TEST_F(TrackFrameTest, AcceptedFaceMovesPointsIntoTheImageAndReportsTheBox) {
  script({{box(200, 100, 100, 0.95f)}});
  ASSERT_EQ(tracker_.track(image_, result_), 0);
  EXPECT_TRUE(result_.hasFace);
  EXPECT_TRUE(result_.updated);
  EXPECT_EQ(result_.imageWidth, 640);
  EXPECT_EQ(result_.imageHeight, 480);
  for (int k = 0; k < kFacePointCount; ++k) {
    // The filter's first call passes its input through; z stays in crop scale.
    EXPECT_NEAR(result_.points[k].x, 200 + points_[k].x, 1e-4) << k;
    EXPECT_NEAR(result_.points[k].y, 100 + points_[k].y, 1e-4) << k;
    EXPECT_EQ(result_.points[k].z, points_[k].z) << k;
  }
  const cv::Rect expected = boxFromPoints(result_.points, kFacePointCount, 1.3f);
  EXPECT_EQ(result_.faceLeft, expected.x);
  EXPECT_EQ(result_.faceTop, expected.y);
  EXPECT_EQ(result_.faceRight, expected.x + expected.width);
  EXPECT_EQ(result_.faceBottom, expected.y + expected.height);
  EXPECT_FLOAT_EQ(tracker_.roll(), 0.0f);  // the eye corners are level
}

TEST_F(TrackFrameTest, RollOfExactlyOneDoesNotTurnTheCropAndIsReset) {
  ScriptedLandmarker& landmarker = script({{box(200, 100, 100, 0.95f)}});
  tracker_.setRoll(1.0f);
  ASSERT_EQ(tracker_.track(image_, result_), 0);
  // Not turned back either: the points are exactly where the landmarker put them.
  EXPECT_NEAR(result_.points[0].x, 200 + points_[0].x, 1e-4);
  EXPECT_NEAR(result_.points[0].y, 100 + points_[0].y, 1e-4);
  ASSERT_EQ(landmarker.crops.size(), 1u);
  EXPECT_EQ(landmarker.crops[0].size(), cv::Size(100, 100));
}

TEST_F(TrackFrameTest, PreviousRollTurnsTheCropAndThePointsBack) {
  script({{box(200, 100, 100, 0.95f)}});
  tracker_.setRoll(20.0f);
  ASSERT_EQ(tracker_.track(image_, result_), 0);
  cv::Point2f expected[kFacePointCount];
  for (int k = 0; k < kFacePointCount; ++k) expected[k] = {points_[k].x, points_[k].y};
  rotatePoints(expected, kFacePointCount, 100, 100, 20.0f);
  for (int k = 0; k < kFacePointCount; ++k) {
    EXPECT_NEAR(result_.points[k].x, 200 + expected[k].x, 1e-3) << k;
    EXPECT_NEAR(result_.points[k].y, 100 + expected[k].y, 1e-3) << k;
  }
  // The new roll is measured on the turned-back points: the level corners now lean by 20.
  EXPECT_NEAR(tracker_.roll(), 20.0f, 1e-3);
}

TEST_F(TrackFrameTest, MeasuredRollOfNinetyStaysAndBeyondResets) {
  const std::vector<cv::Point3f> level(points_, points_ + kFacePointCount);
  points_[39] = cv::Point3f(50, 60, 0);
  points_[42] = cv::Point3f(50, 10, 0);
  // A face acquired at 90 degrees is looked at again on the crop turned by 90, where it stands
  // upright.
  ScriptedLandmarker& landmarker = script({{box(200, 100, 100, 0.95f)}});
  landmarker.answers = {{true, {}}, {true, level}};
  ASSERT_EQ(tracker_.track(image_, result_), 0);
  EXPECT_EQ(tracker_.lastStep().refinementRuns, 1);
  EXPECT_EQ(tracker_.roll(), 90.0f);

  const float angle = 90.5f * 0.01745329f;
  points_[42] = cv::Point3f(50 + 50 * std::cos(angle), 60 - 50 * std::sin(angle), 0);
  FaceTracker fresh;
  script(fresh, {{box(200, 100, 100, 0.95f)}});
  ASSERT_EQ(fresh.track(image_, result_), 0);
  EXPECT_EQ(fresh.roll(), 0.0f);
}

TEST_F(TrackFrameTest, FaceBoxHoldsWhileTheNewBoxOverlapsByMoreThanNinetyPercent) {
  script({{box(200, 100, 100, 0.95f)}, {box(201, 100, 100, 0.95f)}, {box(260, 100, 100, 0.95f)}});
  ASSERT_EQ(tracker_.track(image_, result_), 0);
  const int left = result_.faceLeft;
  const int top = result_.faceTop;
  ASSERT_EQ(tracker_.track(image_, result_), 0);
  EXPECT_EQ(result_.faceLeft, left);
  EXPECT_EQ(result_.faceTop, top);
  ASSERT_EQ(tracker_.track(image_, result_), 0);  // a jump of 60 pixels
  EXPECT_GT(result_.faceLeft, left + 40);
}

TEST_F(TrackFrameTest, RejectedFaceKeepsTheBoxAndLeavesCropPoints) {
  ScriptedLandmarker& landmarker = script({{box(200, 100, 100, 0.95f)}});
  ASSERT_EQ(tracker_.track(image_, result_), 0);
  const FaceResult accepted = result_;
  landmarker.accept = false;
  tracker_.setRoll(15.0f);
  EXPECT_EQ(tracker_.track(image_, result_), -2);
  EXPECT_FALSE(result_.hasFace);
  EXPECT_TRUE(result_.updated);  // never cleared once set
  EXPECT_EQ(result_.faceLeft, accepted.faceLeft);
  EXPECT_EQ(result_.faceBottom, accepted.faceBottom);
  EXPECT_EQ(result_.points[5].x, points_[5].x);  // crop pixels, straight from the landmarker
  EXPECT_EQ(tracker_.roll(), 0.0f);
}

TEST_F(TrackFrameTest, NoFaceClearsHasFaceAndRollButKeepsTheRest) {
  script({{box(200, 100, 100, 0.95f)}, {}});
  ASSERT_EQ(tracker_.track(image_, result_), 0);
  const FaceResult accepted = result_;
  tracker_.setRoll(12.0f);
  cv::Mat smaller(240, 320, CV_8UC3, cv::Scalar::all(0));
  EXPECT_EQ(tracker_.track(smaller, result_), -2);
  EXPECT_FALSE(result_.hasFace);
  EXPECT_EQ(result_.imageWidth, 320);
  EXPECT_EQ(result_.imageHeight, 240);
  EXPECT_EQ(result_.faceLeft, accepted.faceLeft);
  EXPECT_EQ(result_.points[3].x, accepted.points[3].x);
  EXPECT_EQ(tracker_.roll(), 0.0f);
}

TEST_F(TrackFrameTest, FollowedFaceIsKeptAfterTheFaceWasLost) {
  // Frame 1 picks the left face; frame 2 loses it; frame 3 offers a stronger face elsewhere.
  script({{box(100, 100, 100, 0.95f)}, {}, {box(400, 100, 150, 0.99f), box(110, 100, 100, 0.8f)}});
  ASSERT_EQ(tracker_.track(image_, result_), 0);
  EXPECT_EQ(tracker_.track(image_, result_), -2);
  ASSERT_EQ(tracker_.track(image_, result_), 0);
  EXPECT_LT(result_.faceRight, 300);
}

// The dense set goes through the 70 points' mapping (turned back by the roll the crop was
// turned by, offset by the crop), unsmoothed, for accepted faces only.
struct MeshCase {
  const char* name;
  float roll;
};

void PrintTo(const MeshCase& c, std::ostream* os) {
  *os << c.name;
}

class TrackedMesh : public TrackFrameTest, public ::testing::WithParamInterface<MeshCase> {};

TEST_P(TrackedMesh, IsMappedIntoTheImageLikeThePoints) {
  ScriptedLandmarker& landmarker = script({{box(200, 100, 100, 0.95f)}});
  for (int k = 0; k < FaceTracker::kMeshPoints; ++k) {
    landmarker.dense.points[k] = cv::Point3f(10.0f + k % 80, 5.0f + k / 6, 0.25f * k);
  }
  tracker_.setRoll(GetParam().roll);
  ASSERT_EQ(tracker_.track(image_, result_), 0);
  ASSERT_TRUE(tracker_.hasMesh());
  ASSERT_EQ(landmarker.crops.size(), 1u);
  const cv::Size crop = landmarker.crops[0].size();
  std::vector<cv::Point2f> expected(FaceTracker::kMeshPoints);
  for (int k = 0; k < FaceTracker::kMeshPoints; ++k) {
    expected[k] = {landmarker.dense.points[k].x, landmarker.dense.points[k].y};
  }
  // A roll at the threshold turns nothing; the points are then only offset.
  const float turnedBy = std::fabs(GetParam().roll) > 1.0f ? GetParam().roll : 0.0f;
  rotatePoints(expected.data(), FaceTracker::kMeshPoints, crop.width, crop.height, turnedBy);
  const cv::Point3f* mesh = tracker_.mesh();
  for (int k = 0; k < FaceTracker::kMeshPoints; ++k) {
    EXPECT_FLOAT_EQ(mesh[k].x, 200.0f + expected[k].x) << k;
    EXPECT_FLOAT_EQ(mesh[k].y, 100.0f + expected[k].y) << k;
    EXPECT_EQ(mesh[k].z, landmarker.dense.points[k].z) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    TrackingStep, TrackedMesh,
    ::testing::Values(MeshCase{"Upright", 0.0f}, MeshCase{"AtTheThreshold", 1.0f},
                      MeshCase{"TurnedLeft", 20.0f}, MeshCase{"TurnedRight", -35.0f}),
    [](const ::testing::TestParamInfo<MeshCase>& info) { return std::string(info.param.name); });

TEST_F(TrackFrameTest, MeshIsOnlyValidAfterAnAcceptedFace) {
  ScriptedLandmarker& landmarker =
      script({{box(200, 100, 100, 0.95f)}, {box(200, 100, 100, 0.95f)}, {}});
  EXPECT_FALSE(tracker_.hasMesh()) << "before any frame";
  ASSERT_EQ(tracker_.track(image_, result_), 0);
  EXPECT_TRUE(tracker_.hasMesh());
  landmarker.accept = false;
  EXPECT_EQ(tracker_.track(image_, result_), -2);
  EXPECT_FALSE(tracker_.hasMesh()) << "rejected by the landmark stage";
  landmarker.accept = true;
  EXPECT_EQ(tracker_.track(image_, result_), -2);
  EXPECT_FALSE(tracker_.hasMesh()) << "no face detected";
}

TEST_F(TrackFrameTest, WithoutNetworksNothingIsAccepted) {
  EXPECT_EQ(tracker_.track(image_, result_), -2);
  EXPECT_FALSE(result_.hasFace);
}

// On acquiring a face: the other strong boxes when the landmark stage rejects the chosen one, and
// a second look at a leaning face on a crop turned by its roll. Box sizes tell the crops apart.
class AcquisitionTest : public TrackFrameTest {
 protected:
  void SetUp() override {
    TrackFrameTest::SetUp();
    cv::randu(image_, cv::Scalar::all(0), cv::Scalar::all(255));  // crops show what they turn
  }

  std::vector<cv::Point3f> leaning(float degrees, int side) const {
    return leaningPoints(points_, degrees, side);
  }
};

TEST_F(AcquisitionTest, RejectedChoiceFallsBackToTheNextStrongBox) {
  // The first-face rule picks the wide box; the landmark stage rejects it.
  ScriptedLandmarker& landmarker =
      script({{box(300, 100, 120, 0.95f), box(50, 100, 80, 0.93f), box(450, 300, 60, 0.94f)}});
  landmarker.answers = {{false, {}}, {false, {}}, {true, {}}};
  ASSERT_EQ(tracker_.track(image_, result_), 0);
  ASSERT_EQ(landmarker.crops.size(), 3u);
  EXPECT_EQ(landmarker.crops[0].cols, 120) << "the chosen box first";
  EXPECT_EQ(landmarker.crops[1].cols, 60) << "then the best-scoring other box";
  EXPECT_EQ(landmarker.crops[2].cols, 80);
  EXPECT_EQ(tracker_.lastStep().fallbackRuns, 2);
  EXPECT_EQ(tracker_.lastStep().landmarkRuns, 3);
  EXPECT_TRUE(result_.hasFace);
  EXPECT_NEAR(result_.points[0].x, 50 + points_[0].x, 1e-4) << "points of the accepted box";
  EXPECT_LT(result_.faceRight, 300);

  // The accepted face is followed from now on, with a single landmark run.
  landmarker.crops.clear();
  ASSERT_EQ(tracker_.track(image_, result_), 0);
  ASSERT_EQ(landmarker.crops.size(), 1u);
  EXPECT_EQ(landmarker.crops[0].cols, 80);
  EXPECT_FALSE(tracker_.lastStep().acquisition);
}

TEST_F(AcquisitionTest, FallbackStopsAfterTwoMoreRunsAndSkipsWeakBoxes) {
  ScriptedLandmarker& landmarker = script({{box(10, 10, 90, 0.99f), box(150, 10, 80, 0.98f),
                                            box(300, 10, 70, 0.97f), box(450, 10, 60, 0.96f)},
                                           {box(10, 10, 90, 0.99f), box(150, 10, 80, 0.69f)}});
  landmarker.accept = false;
  EXPECT_EQ(tracker_.track(image_, result_), -2);
  EXPECT_FALSE(result_.hasFace);
  EXPECT_EQ(landmarker.crops.size(), 3u);
  EXPECT_EQ(tracker_.lastStep().fallbackRuns, 2);
  EXPECT_EQ(tracker_.roll(), 0.0f);

  landmarker.crops.clear();
  EXPECT_EQ(tracker_.track(image_, result_), -2);
  EXPECT_EQ(landmarker.crops.size(), 1u) << "the other box scores below the detector threshold";
}

TEST_F(AcquisitionTest, WhileFollowingARejectedFaceIsNotReplaced) {
  ScriptedLandmarker& landmarker =
      script({{box(50, 100, 80, 0.95f)}, {box(50, 100, 80, 0.95f), box(300, 100, 80, 0.94f)}});
  ASSERT_EQ(tracker_.track(image_, result_), 0);
  landmarker.accept = false;
  landmarker.crops.clear();
  EXPECT_EQ(tracker_.track(image_, result_), -2);
  EXPECT_EQ(landmarker.crops.size(), 1u);
  EXPECT_EQ(tracker_.lastStep().fallbackRuns, 0);
}

TEST_F(AcquisitionTest, LeaningFaceIsLookedAtAgainOnTheTurnedCrop) {
  const cv::Rect face(200, 100, 100, 100);
  ScriptedLandmarker& landmarker = script({{box(face.x, face.y, face.width, 0.95f)}});
  // Seen on the plain crop the face leans by 20 degrees; on the crop turned by that it is
  // upright, and the points of that second look are the ones taken.
  const std::vector<cv::Point3f> upright(points_, points_ + kFacePointCount);
  landmarker.answers = {{true, leaning(20.0f, 100)}, {true, upright}};
  ASSERT_EQ(tracker_.track(image_, result_), 0);
  ASSERT_EQ(landmarker.crops.size(), 2u);
  ASSERT_NEAR(tracker_.lastStep().cropRoll, 20.0f, 1e-3);
  cv::Mat turned;
  bool rotated = false;
  alignedCrop(image_, turned, face, -tracker_.lastStep().cropRoll, 1.0f, rotated);
  ASSERT_TRUE(rotated);
  EXPECT_EQ(cv::norm(landmarker.crops[1], turned, cv::NORM_INF), 0.0) << "the turned crop";
  EXPECT_EQ(tracker_.lastStep().refinementRuns, 1);
  EXPECT_EQ(tracker_.lastStep().landmarkRuns, 2);
  EXPECT_NEAR(tracker_.roll(), 20.0f, 1e-2);
  const std::vector<cv::Point3f> expected = leaning(20.0f, 100);
  for (int k = 0; k < kFacePointCount; ++k) {
    EXPECT_NEAR(result_.points[k].x, face.x + expected[k].x, 1e-3) << k;
    EXPECT_NEAR(result_.points[k].y, face.y + expected[k].y, 1e-3) << k;
  }

  // From the second frame on, the crop is turned by the previous roll and looked at once.
  landmarker.crops.clear();
  landmarker.answers = {{true, leaning(5.0f, 100)}};
  ASSERT_EQ(tracker_.track(image_, result_), 0);
  EXPECT_EQ(landmarker.crops.size(), 1u);
  EXPECT_EQ(tracker_.lastStep().refinementRuns, 0);
}

TEST_F(AcquisitionTest, UprightFaceIsLookedAtOnce) {
  ScriptedLandmarker& landmarker = script({{box(200, 100, 100, 0.95f)}});
  landmarker.answers = {{true, leaning(0.9f, 100)}};
  ASSERT_EQ(tracker_.track(image_, result_), 0);
  EXPECT_EQ(landmarker.crops.size(), 1u) << "a lean within the roll threshold";
  EXPECT_EQ(tracker_.lastStep().refinementRuns, 0);
  EXPECT_TRUE(tracker_.lastStep().acquisition);
}

TEST_F(AcquisitionTest, SecondLookDecidesThePresence) {
  ScriptedLandmarker& landmarker = script({{box(200, 100, 100, 0.95f)}});
  landmarker.answers = {{true, leaning(30.0f, 100)}, {false, {}}};
  EXPECT_EQ(tracker_.track(image_, result_), -2);
  EXPECT_FALSE(result_.hasFace);
  EXPECT_EQ(tracker_.roll(), 0.0f);
  EXPECT_EQ(landmarker.crops.size(), 2u);
}

TEST_F(AcquisitionTest, FaceFoundAgainAfterALossIsAcquiredAnew) {
  ScriptedLandmarker& landmarker =
      script({{box(200, 100, 100, 0.95f)}, {}, {box(200, 100, 100, 0.95f)}});
  ASSERT_EQ(tracker_.track(image_, result_), 0);
  EXPECT_EQ(tracker_.track(image_, result_), -2);
  landmarker.answers = {{true, leaning(15.0f, 100)}, {true, {}}};
  landmarker.crops.clear();
  ASSERT_EQ(tracker_.track(image_, result_), 0);
  EXPECT_TRUE(tracker_.lastStep().acquisition);
  EXPECT_EQ(landmarker.crops.size(), 2u);
}

}  // namespace
