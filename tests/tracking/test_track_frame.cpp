// The per-frame tracking step with scripted networks: crop turn, back-rotation, box hold, roll
// rules, what a lost or rejected face leaves behind, and the mesh it maps into the image.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/core.hpp>

#include "geometry/face_geometry.h"
#include "track_frame_fixture.h"

namespace vistrel {

namespace {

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
  for (int k = 0; k < kMeshWithIrisCount; ++k) {
    landmarker.dense.points[k] = cv::Point3f(10.0f + k % 80, 5.0f + k / 6, 0.25f * k);
  }
  tracker_.setRoll(GetParam().roll);
  ASSERT_EQ(tracker_.track(image_, result_), 0);
  ASSERT_TRUE(tracker_.hasMesh());
  ASSERT_EQ(landmarker.crops.size(), 1u);
  const cv::Size crop = landmarker.crops[0].size();
  std::vector<cv::Point2f> expected(kMeshWithIrisCount);
  for (int k = 0; k < kMeshWithIrisCount; ++k) {
    expected[k] = {landmarker.dense.points[k].x, landmarker.dense.points[k].y};
  }
  // A roll at the threshold turns nothing; the points are then only offset.
  const float turnedBy = std::fabs(GetParam().roll) > 1.0f ? GetParam().roll : 0.0f;
  rotatePoints(expected.data(), kMeshWithIrisCount, crop.width, crop.height, turnedBy);
  const cv::Point3f* mesh = tracker_.mesh();
  for (int k = 0; k < kMeshWithIrisCount; ++k) {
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

}  // namespace

}  // namespace vistrel
