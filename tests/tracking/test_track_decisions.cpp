// The tracking step's decisions as plain functions: face choice, fallback order, the lean and
// roll rules, the box hold.
#include <gtest/gtest.h>

#include <vector>

#include <opencv2/core.hpp>

#include "geometry/face_geometry.h"
#include "track_frame_fixture.h"
#include "tracking/track_frame.h"

namespace vistrel {

namespace {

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

}  // namespace

}  // namespace vistrel
