// The tracker beyond the plain step, with scripted networks: the low-CPU mode's detector
// schedule and crops, and the extra landmark runs on acquiring a face (other boxes, a second look
// at a leaning face).
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/core.hpp>

#include "geometry/face_geometry.h"
#include "track_frame_fixture.h"
#include "tracking/tracking_options.h"

namespace vistrel {

namespace {

// Low-CPU mode with scripted networks: when the detector runs, and which crop is used.
class LowCpuMode : public TrackFrameTest {
 protected:
  void SetUp() override {
    TrackFrameTest::SetUp();
    auto detector = std::make_unique<ScriptedDetector>(
        std::deque<std::vector<FaceBox>>{{box(200, 100, 100, 0.95f)}});
    detector_ = detector.get();
    auto landmarker = std::make_unique<ScriptedLandmarker>();
    landmarker_ = landmarker.get();
    std::copy(points_, points_ + kFacePointCount, landmarker->points);
    // A mesh spread over the crop, as the network's would be.
    for (int k = 0; k < kMeshWithIrisCount; ++k) {
      landmarker->dense.points[k] = cv::Point3f(15.0f + k % 71, 10.0f + (k * 7) % 80, 0.0f);
    }
    tracker_.setStages(std::move(detector), std::move(landmarker));
    setOptions("detect=lost redetect=5");
  }

  // The scripted mesh is no face the canonical one fits, so the check of each reading, which
  // would send every frame back to the detector, is left out here (test_fit_check has it), and
  // so are the turned looks for a leaning face, which would take the detector's script
  // (test_acquisition has them).
  void setOptions(const char* text) {
    TrackingOptions options = parseTrackingOptions(text);
    options.checkFit = false;
    options.lookForLeaningFaces = false;
    tracker_.setOptions(options);
  }

  ScriptedDetector* detector_ = nullptr;
  ScriptedLandmarker* landmarker_ = nullptr;
};

TEST_F(LowCpuMode, DetectorRunsOnTheFirstAndThenEveryFifthFrame) {
  for (int frame = 1; frame <= 11; ++frame) {
    ASSERT_EQ(tracker_.track(image_, result_), 0) << frame;
    EXPECT_EQ(detector_->calls, frame < 6 ? 1 : frame < 11 ? 2 : 3) << "after frame " << frame;
  }
  EXPECT_EQ(tracker_.detections(), 3);
}

TEST_F(LowCpuMode, CropsBetweenDetectionsFrameTheFaceAsTheDetectorDid) {
  for (int frame = 0; frame < 4; ++frame) ASSERT_EQ(tracker_.track(image_, result_), 0);
  ASSERT_EQ(landmarker_->crops.size(), 4u);
  // The same face at the same place: the points' crop is the detector's box again.
  for (const cv::Mat& crop : landmarker_->crops) EXPECT_EQ(crop.size(), cv::Size(100, 100));
  EXPECT_EQ(cv::norm(landmarker_->crops[0], landmarker_->crops[3], cv::NORM_INF), 0.0);
}

TEST_F(LowCpuMode, LostFaceIsLookedForAgainOnTheSameFrame) {
  ASSERT_EQ(tracker_.track(image_, result_), 0);
  landmarker_->accept = false;
  EXPECT_EQ(tracker_.track(image_, result_), -2);
  EXPECT_FALSE(result_.hasFace);
  EXPECT_EQ(detector_->calls, 2) << "the lost face was searched at once";
  landmarker_->accept = true;
  ASSERT_EQ(tracker_.track(image_, result_), 0);
  EXPECT_EQ(detector_->calls, 3) << "not followed after a lost frame";
}

TEST_F(LowCpuMode, LowPresenceSendsTheNextFrameToTheDetector) {
  landmarker_->score = 0.85f;  // accepted (above 0.8) but below the follow threshold
  ASSERT_EQ(tracker_.track(image_, result_), 0);
  ASSERT_EQ(tracker_.track(image_, result_), 0);
  EXPECT_EQ(detector_->calls, 2);
  landmarker_->score = 0.99f;
  ASSERT_EQ(tracker_.track(image_, result_), 0);
  ASSERT_EQ(tracker_.track(image_, result_), 0);
  EXPECT_EQ(detector_->calls, 3);
}

TEST_F(LowCpuMode, ANewImageSizeGoesBackToTheDetector) {
  ASSERT_EQ(tracker_.track(image_, result_), 0);
  const cv::Mat larger(720, 1280, CV_8UC3, cv::Scalar::all(50));
  ASSERT_EQ(tracker_.track(larger, result_), 0);
  EXPECT_EQ(detector_->calls, 2);
}

TEST_F(LowCpuMode, DefaultOptionsDetectOnEveryFrame) {
  setOptions("");
  for (int frame = 0; frame < 5; ++frame) ASSERT_EQ(tracker_.track(image_, result_), 0);
  EXPECT_EQ(detector_->calls, 5);
}

// On acquiring a face: the other strong boxes when the landmark stage rejects the chosen one, and

// a second look at a leaning face on a crop turned by its roll. Box sizes tell the crops apart.
class AcquisitionTest : public TrackFrameTest {
 protected:
  void SetUp() override {
    TrackFrameTest::SetUp();
    cv::randu(image_, cv::Scalar::all(0), cv::Scalar::all(255));  // crops show what they turn
    // The upright steps only: the turned looks for a leaning face would take the detector's
    // script (test_acquisition has them, with the networks).
    TrackingOptions options;
    options.lookForLeaningFaces = false;
    tracker_.setOptions(options);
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

}  // namespace vistrel
