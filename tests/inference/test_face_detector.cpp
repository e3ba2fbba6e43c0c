// Priors, decoding, suppression and square boxes of the face detector, on hand-made values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "inference/face_detector.h"
#include "inference/square_box.h"
#include "support/stderr_diagnostics.h"

namespace vistrel {

namespace {

constexpr int kPriors = 4420;

FaceCandidate candidate(float x1, float y1, float x2, float y2, float score) {
  FaceCandidate c;
  c.x1 = x1;
  c.y1 = y1;
  c.x2 = x2;
  c.y2 = y2;
  c.score = score;
  return c;
}

void expectSame(const FaceCandidate& actual, const FaceCandidate& expected) {
  EXPECT_FLOAT_EQ(actual.x1, expected.x1);
  EXPECT_FLOAT_EQ(actual.y1, expected.y1);
  EXPECT_FLOAT_EQ(actual.x2, expected.x2);
  EXPECT_FLOAT_EQ(actual.y2, expected.y2);
  EXPECT_FLOAT_EQ(actual.score, expected.score);
}

// Detectors cost a model load each, so the tests share them.
FaceDetector& detector() {
  static FaceDetector shared(/*threads=*/1, /*scoreThreshold=*/0.7f, /*iouThreshold=*/0.3f);
  return shared;
}

// Decoding scales by the size of the last frame; this fixes it at 640 x 480.
FaceDetector& detectorAt640x480() {
  std::vector<FaceCandidate> ignored;
  detector().infer(cv::Mat::zeros(480, 640, CV_8UC3), ignored);
  return detector();
}

}  // namespace

TEST(FaceDetectorPriors, CountFirstAndLastAsTheNetworkOrdersThem) {
  ASSERT_TRUE(detector().ready());
  const std::vector<cv::Vec4f>& priors = detector().priors();
  ASSERT_EQ(priors.size(), static_cast<size_t>(kPriors));
  EXPECT_EQ(priors.front(), cv::Vec4f(0.0125f, 0.016666668f, 0.03125f, 0.041666668f));
  EXPECT_EQ(priors.back(), cv::Vec4f(0.9f, 0.93333334f, 0.8f, 1.0f));
}

TEST(FaceDetectorPriors, LevelsFollowEachOtherInOrder) {
  const std::vector<cv::Vec4f>& priors = detector().priors();
  ASSERT_EQ(priors.size(), static_cast<size_t>(kPriors));
  // Level 1 starts after 40 x 30 cells of 3 sizes, level 2 after 20 x 15 of 2 more.
  EXPECT_EQ(priors[3600], cv::Vec4f(0.025f, 1.0f / 30.0f, 32.0f / 320, 32.0f / 240));
  EXPECT_EQ(priors[3601][2], 48.0f / 320);
  // The bottom row of level 2 (10 x 8 cells, 2 sizes) sits at centre y 7.5 / 7.5 = 1.
  const int bottomRowOfLevel2 = 3600 + 600 + 7 * 10 * 2;
  for (int k = bottomRowOfLevel2; k < bottomRowOfLevel2 + 20; ++k) EXPECT_EQ(priors[k][1], 1.0f);
  EXPECT_LT(priors[bottomRowOfLevel2 - 1][1], 1.0f);
}

TEST(FaceDetectorDecode, KeepsOnlyScoresStrictlyAboveTheThreshold) {
  FaceDetector& d = detectorAt640x480();
  std::vector<float> scores(2 * kPriors, 0.0f), boxes(4 * kPriors, 0.0f);
  scores[2 * 10 + 1] = 0.7f;   // equal: dropped
  scores[2 * 20 + 1] = 0.71f;  // above: kept
  scores[2 * 30 + 0] = 0.99f;  // background score only: dropped
  scores[2 * 40 + 1] = 1.5f;   // out of range: kept with score 1
  std::vector<FaceCandidate> out;
  d.decode(out, scores, boxes);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FLOAT_EQ(out[0].score, 0.71f);
  EXPECT_FLOAT_EQ(out[1].score, 1.0f);
}

TEST(FaceDetectorDecode, AppliesVariancesAndClampsToTheFrame) {
  FaceDetector& d = detectorAt640x480();
  // First prior of level 3: centre (0.1, 0.13333334), size (0.4, 0.53333336).
  const int prior = 4360;
  ASSERT_FLOAT_EQ(d.priors()[prior][0], 0.1f);
  ASSERT_FLOAT_EQ(d.priors()[prior][2], 0.4f);
  std::vector<float> scores(2 * kPriors, 0.0f), boxes(4 * kPriors, 0.0f);
  scores[2 * prior + 1] = 0.9f;
  boxes[4 * prior + 0] = 5.0f;                                  // cx = 0.1 * 5 * 0.4 + 0.1 = 0.3
  boxes[4 * prior + 2] = std::log(2.0f) / 0.2f;                 // w doubled to 0.8
  boxes[4 * prior + 3] = std::log(0.75f / 0.53333336f) / 0.2f;  // h = 0.75
  std::vector<FaceCandidate> out{candidate(1, 2, 3, 4, 0.5f)};  // decode appends
  d.decode(out, scores, boxes);
  ASSERT_EQ(out.size(), 2u);
  const FaceCandidate& c = out[1];
  EXPECT_FLOAT_EQ(c.x1, 0.0f);          // 0.3 - 0.4 clamped
  EXPECT_NEAR(c.x2, 0.7f * 640, 0.01);  // 0.3 + 0.4
  EXPECT_FLOAT_EQ(c.y1, 0.0f);          // 0.133 - 0.375 clamped
  EXPECT_NEAR(c.y2, (0.13333334f + 0.375f) * 480, 0.01);
  EXPECT_FLOAT_EQ(c.score, 0.9f);
}

TEST(FaceDetectorDecode, OutputsOfTheWrongLengthDecodeNothing) {
  FaceDetector& d = detectorAt640x480();
  const std::vector<float> ones(4 * kPriors, 1.0f);
  struct Case {
    size_t scores, boxes;
  } cases[] = {{2 * kPriors - 2, 4 * kPriors},
               {2 * kPriors, 4 * kPriors - 4},
               {0, 0},
               {2 * kPriors + 2, 4 * kPriors}};
  for (const Case& c : cases) {
    std::vector<float> scores(c.scores, 0.99f), boxes(ones.begin(), ones.begin() + c.boxes);
    std::vector<FaceCandidate> out;
    enableDiagnosticsOnStderr();
    testing::internal::CaptureStderr();
    d.decode(out, scores, boxes);
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(out.empty()) << c.scores << " scores, " << c.boxes << " box values";
    EXPECT_NE(message.find("expected 8840 and 17680"), std::string::npos) << message;
  }
}

TEST(FaceDetectorNms, IoUEqualToTheThresholdStaysApart) {
  // A covers 10 x 10 pixels; B lies inside it with 3 (IoU exactly 0.3) or 4 (0.4) columns.
  struct Case {
    float bX2;
    size_t survivors;
  } cases[] = {{2.0f, 2u}, {3.0f, 1u}};
  for (const Case& c : cases) {
    std::vector<FaceCandidate> in{candidate(0, 0, 9, 9, 0.9f), candidate(0, 0, c.bX2, 9, 0.8f)};
    std::vector<FaceCandidate> out;
    detector().nms(in, out, Suppression::blending);
    EXPECT_EQ(out.size(), c.survivors) << "B's x2 = " << c.bX2;
  }
}

TEST(FaceDetectorNms, TouchingBoxesOverlapByOnePixel) {
  // Touching 10 x 10 boxes share one column: IoU = 10 / 190, above a threshold of 0.05.
  FaceDetector lowThreshold(/*threads=*/1, /*scoreThreshold=*/0.7f, /*iouThreshold=*/0.05f);
  std::vector<FaceCandidate> touching{candidate(0, 0, 9, 9, 0.9f), candidate(9, 0, 18, 9, 0.8f)};
  std::vector<FaceCandidate> apart{candidate(0, 0, 9, 9, 0.9f), candidate(10, 0, 19, 9, 0.8f)};
  std::vector<FaceCandidate> out;
  lowThreshold.nms(touching, out, Suppression::hard);
  EXPECT_EQ(out.size(), 1u);
  lowThreshold.nms(apart, out, Suppression::hard);
  EXPECT_EQ(out.size(), 2u);
}

TEST(FaceDetectorNms, BlendingWeighsByExpScoreAndHardKeepsTheBest) {
  const FaceCandidate best = candidate(0, 0, 9, 9, 0.9f);
  const FaceCandidate second = candidate(1, 2, 11, 10, 0.8f);
  const double wBest = std::exp(0.9) / (std::exp(0.9) + std::exp(0.8));
  const double wSecond = 1.0 - wBest;

  std::vector<FaceCandidate> in{second, best}, out;
  detector().nms(in, out, Suppression::blending);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NEAR(out[0].x1, wSecond * 1, 1e-5);
  EXPECT_NEAR(out[0].y1, wSecond * 2, 1e-5);
  EXPECT_NEAR(out[0].x2, wBest * 9 + wSecond * 11, 1e-5);
  EXPECT_NEAR(out[0].y2, wBest * 9 + wSecond * 10, 1e-5);
  EXPECT_NEAR(out[0].score, wBest * 0.9 + wSecond * 0.8, 1e-6);

  in = {second, best};
  detector().nms(in, out, Suppression::hard);
  ASSERT_EQ(out.size(), 1u);
  expectSame(out[0], best);
}

TEST(FaceDetectorNms, ResultsComeInOrderOfTheirClustersBestScore) {
  const FaceCandidate left = candidate(0, 0, 9, 9, 0.8f);
  const FaceCandidate leftNeighbour = candidate(1, 0, 10, 9, 0.75f);
  const FaceCandidate middle = candidate(100, 0, 109, 9, 0.95f);
  const FaceCandidate right = candidate(200, 0, 209, 9, 0.7f);
  std::vector<FaceCandidate> in{right, left, middle, leftNeighbour}, out;
  detector().nms(in, out, Suppression::blending);
  ASSERT_EQ(out.size(), 3u);
  expectSame(out[0], middle);  // a cluster of one comes out unchanged
  EXPECT_GT(out[1].score, 0.75f);
  EXPECT_LT(out[1].score, 0.8f);
  EXPECT_LT(out[1].x2, 20.0f);
  expectSame(out[2], right);
}

TEST(FaceDetectorNms, MembershipIsDecidedAgainstTheFirstCandidateOnly) {
  // B overlaps A (IoU 1/3) and C overlaps B (1/3), but C does not touch A: C starts a cluster.
  const FaceCandidate a = candidate(0, 0, 9, 9, 0.9f);
  const FaceCandidate b = candidate(5, 0, 14, 9, 0.85f);
  const FaceCandidate c = candidate(10, 0, 19, 9, 0.8f);
  std::vector<FaceCandidate> in{c, b, a}, out;
  detector().nms(in, out, Suppression::hard);
  ASSERT_EQ(out.size(), 2u);
  expectSame(out[0], a);
  expectSame(out[1], c);
}

TEST(FaceDetectorNms, AnUnknownTypeIsReportedAndKeepsNothing) {
  std::vector<FaceCandidate> in{candidate(0, 0, 9, 9, 0.9f)};
  std::vector<FaceCandidate> out{candidate(1, 1, 2, 2, 0.5f)};
  testing::internal::CaptureStdout();
  detector().nms(in, out, static_cast<Suppression>(3));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "wrong type of nms.");
  EXPECT_TRUE(out.empty());
}

TEST(FaceDetectorSquareBox, CentredOnTheLongerSideAndNotClamped) {
  struct Case {
    FaceCandidate in;
    float scale, shift;
    FaceBox expected;
  } cases[] = {
      {candidate(50, 60, 149, 139, 0.9f), 1.1f, 0.0f, {45, 45, 110, 110, 0.9f}},
      {candidate(0, 10, 99, 59, 0.8f), 1.1f, 0.0f, {-5, -20, 110, 110, 0.8f}},
      {candidate(10, 0, 49, 99, 0.8f), 1.0f, 0.0f, {-20, 0, 100, 100, 0.8f}},     // taller
      {candidate(50, 60, 149, 139, 0.9f), 1.1f, 0.1f, {45, 56, 110, 110, 0.9f}},  // moved down
      {candidate(10.6f, 20.4f, 40.2f, 50.9f, 0.7f), 1.0f, 0.0f, {10, 21, 31, 31, 0.7f}},
  };
  for (const Case& c : cases) {
    const FaceBox box = squareBox(c.in, c.scale, c.shift);
    EXPECT_EQ(box.x, c.expected.x) << c.in.x1 << "," << c.in.y1;
    EXPECT_EQ(box.y, c.expected.y) << c.in.x1 << "," << c.in.y1;
    EXPECT_EQ(box.width, c.expected.width) << c.in.x1 << "," << c.in.y1;
    EXPECT_EQ(box.height, box.width);
    EXPECT_FLOAT_EQ(box.score, c.expected.score);
  }
}

TEST(FaceDetectorFrames, AnEmptyFrameIsReportedAndGivesNoBoxes) {
  std::vector<FaceBox> boxes{FaceBox{1, 2, 3, 3, 0.5f}};
  testing::internal::CaptureStdout();
  detector().detect(cv::Mat(), boxes, 1.1f, 0.0f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "image is empty ,please check!\n");
  EXPECT_TRUE(boxes.empty());

  std::vector<FaceCandidate> candidates{candidate(1, 2, 3, 4, 0.9f)};
  testing::internal::CaptureStdout();
  EXPECT_EQ(detector().infer(cv::Mat(0, 640, CV_8UC3), candidates), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "image is empty ,please check!\n");
  EXPECT_EQ(candidates.size(), 1u);  // left as it was
}

}  // namespace vistrel
