#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "landmarks/face_landmarker.h"
#include "landmarks/landmark_model.h"
#include "models/embedded_models.h"

namespace vistrel {

namespace {

constexpr float kThreshold = 0.8f;  // the session's acceptance threshold

// Where things are in astronaut.png (512 x 512), measured by eye with some margin.
const cv::Rect kFaceCrop(150, 50, 150, 150);  // forehead to chin, ear to ear
const cv::Rect kSuitCrop(30, 330, 150, 150);  // orange suit, no face
const cv::Rect kImageLeftEye(185, 92, 36, 20);
const cv::Rect kImageRightEye(229, 92, 34, 20);
const cv::Rect kNose(210, 105, 30, 30);

bool modelEmbedded() {
  return landmarkModel().data != nullptr;
}

constexpr int kFacePointCount = kOutputPointCount;

// What a caller keeps of one run of the stage.
struct StageResult {
  bool hasFace = false;
  float score = -1.0f;
  cv::Point3f points[kFacePointCount] = {};
};

void runStage(FaceLandmarker& landmarker, const cv::Mat& crop, StageResult& result,
              float threshold) {
  const LandmarkPresence presence = landmarker.run(crop, result.points, threshold);
  result.hasFace = presence.present;
  result.score = presence.score;
}

void fillWith(cv::Point3f* points, float value) {
  std::fill(points, points + kFacePointCount, cv::Point3f(value, value, value));
}

// One network for the whole suite: loading it is the slow part.
class FaceLandmarkerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    landmarker_ = std::make_unique<FaceLandmarker>(1);
    image_ = cv::imread(std::string(VISTREL_TESTDATA_DIR) + "/astronaut.png", cv::IMREAD_COLOR);
  }
  static void TearDownTestSuite() { landmarker_.reset(); }

  void SetUp() override {
    if (!modelEmbedded()) GTEST_SKIP() << "built without the landmark network";
    ASSERT_TRUE(landmarker_->ready()) << "the embedded landmark network did not load";
    ASSERT_FALSE(image_.empty());
  }

  // The crop in the session's channel order (red, green, blue).
  static cv::Mat rgbCrop(const cv::Rect& r) {
    cv::Mat crop;
    cv::cvtColor(image_(r), crop, cv::COLOR_BGR2RGB);
    return crop;
  }
  static float score(const cv::Mat& crop) {
    DenseLandmarks dense{};
    float s = -1.0f;
    landmarker_->model().infer(crop, dense, s);
    return s;
  }

  static std::unique_ptr<FaceLandmarker> landmarker_;
  static cv::Mat image_;
};

std::unique_ptr<FaceLandmarker> FaceLandmarkerTest::landmarker_;
cv::Mat FaceLandmarkerTest::image_;

TEST_F(FaceLandmarkerTest, FaceCropIsAcceptedWithAHighScore) {
  const cv::Mat crop = rgbCrop(kFaceCrop);
  EXPECT_GT(score(crop), 0.99f);
  StageResult result;
  runStage(*landmarker_, crop, result, kThreshold);
  EXPECT_TRUE(result.hasFace);
}

TEST_F(FaceLandmarkerTest, CropWithoutAFaceIsRejectedButItsPointsAreWritten) {
  const cv::Mat crop = rgbCrop(kSuitCrop);
  EXPECT_LT(score(crop), 0.5f);
  StageResult result;
  result.hasFace = true;
  fillWith(result.points, -1000.0f);
  runStage(*landmarker_, crop, result, kThreshold);
  EXPECT_FALSE(result.hasFace);
  for (const cv::Point3f& p : result.points) EXPECT_NE(p.x, -1000.0f);
}

TEST_F(FaceLandmarkerTest, ScoreEqualToTheThresholdIsRejected) {
  const cv::Mat crop = rgbCrop(kFaceCrop);
  const float s = score(crop);
  StageResult result;
  runStage(*landmarker_, crop, result, s);
  EXPECT_FALSE(result.hasFace);
  runStage(*landmarker_, crop, result, std::nextafter(s, 0.0f));
  EXPECT_TRUE(result.hasFace);
  EXPECT_EQ(result.score, s);  // the score the stage decided on is the one it returns
}

TEST_F(FaceLandmarkerTest, DenseSetIsTheOneBehindTheOutputPoints) {
  const cv::Mat crop = rgbCrop(kFaceCrop);
  DenseLandmarks dense;
  std::fill(dense.points, dense.points + kMeshWithIrisCount, cv::Point3f(-7, -7, -7));
  cv::Point3f points[kFacePointCount];
  ASSERT_TRUE(landmarker_->run(crop, points, kThreshold, &dense).present);
  DenseLandmarks direct{};
  float s = 0.0f;
  landmarker_->model().infer(crop, direct, s);
  for (int k = 0; k < kMeshWithIrisCount; ++k) EXPECT_EQ(dense.points[k], direct.points[k]) << k;
  // Output points taken from one dense point alone: eye corners and iris centres.
  for (int k : {36, 39, 42, 45, 68, 69}) {
    EXPECT_EQ(points[k], dense.points[kOutputLayout[k].first]) << k;
  }
}

TEST_F(FaceLandmarkerTest, PointsLieOnTheFace) {
  StageResult result;
  runStage(*landmarker_, rgbCrop(kFaceCrop), result, kThreshold);
  ASSERT_TRUE(result.hasFace);
  const cv::Point2f offset(static_cast<float>(kFaceCrop.x), static_cast<float>(kFaceCrop.y));
  auto inImage = [&](int k) {
    return cv::Point2f(result.points[k].x, result.points[k].y) + offset;
  };
  auto inside = [&](int k, const cv::Rect& region) {
    const cv::Point2f p = inImage(k);
    return p.x >= region.x && p.x < region.x + region.width && p.y >= region.y &&
           p.y < region.y + region.height;
  };
  for (int k : {36, 39}) EXPECT_TRUE(inside(k, kImageLeftEye)) << k << " at " << inImage(k);
  for (int k : {42, 45}) EXPECT_TRUE(inside(k, kImageRightEye)) << k << " at " << inImage(k);
  EXPECT_TRUE(inside(30, kNose)) << inImage(30);
  // Iris centres between their eye corners; outer corners outside the inner ones.
  EXPECT_GT(result.points[68].x, result.points[36].x);
  EXPECT_LT(result.points[68].x, result.points[39].x);
  EXPECT_GT(result.points[69].x, result.points[42].x);
  EXPECT_LT(result.points[69].x, result.points[45].x);
  // Brows above the eyes, mouth below the nose, chin lowest of the contour.
  EXPECT_LT(result.points[19].y, result.points[37].y);
  EXPECT_LT(result.points[24].y, result.points[44].y);
  EXPECT_GT(result.points[51].y, result.points[30].y);
  EXPECT_GT(result.points[57].y, result.points[51].y);
  for (int k = 0; k <= 16; ++k) EXPECT_LE(result.points[k].y, result.points[8].y + 0.5f) << k;
}

TEST_F(FaceLandmarkerTest, WideCropStretchesXAndDepth) {
  // Columns doubled: the stage's resize back to 192 x 192 gives the very same network input,
  // so the wide crop's points are exactly (2x, y, 2z) of the square crop's.
  cv::Mat square;
  cv::resize(rgbCrop(kFaceCrop), square, cv::Size(192, 192), 0, 0, cv::INTER_AREA);
  cv::Mat wide;
  cv::resize(square, wide, cv::Size(384, 192), 0, 0, cv::INTER_NEAREST);
  StageResult squareResult;
  StageResult wideResult;
  runStage(*landmarker_, square, squareResult, kThreshold);
  runStage(*landmarker_, wide, wideResult, kThreshold);
  ASSERT_TRUE(squareResult.hasFace);
  EXPECT_TRUE(wideResult.hasFace);
  for (int k = 0; k < kFacePointCount; ++k) {
    EXPECT_FLOAT_EQ(wideResult.points[k].x, 2.0f * squareResult.points[k].x) << k;
    EXPECT_FLOAT_EQ(wideResult.points[k].y, squareResult.points[k].y) << k;
    EXPECT_FLOAT_EQ(wideResult.points[k].z, 2.0f * squareResult.points[k].z) << k;
  }
}

TEST_F(FaceLandmarkerTest, RunsAgainAndAgainWithTheSameResult) {
  const cv::Mat crop = rgbCrop(kFaceCrop);
  StageResult first;
  StageResult second;
  runStage(*landmarker_, crop, first, kThreshold);
  runStage(*landmarker_, rgbCrop(kSuitCrop), second, kThreshold);
  runStage(*landmarker_, crop, second, kThreshold);
  EXPECT_EQ(first.hasFace, second.hasFace);
  for (int k = 0; k < kFacePointCount; ++k) EXPECT_EQ(first.points[k], second.points[k]) << k;
}

// Crops the network cannot take: no face, every point written as 0, and no crash. These need
// no network, so they also run in a build without one.
struct BadCrop {
  const char* name;
  cv::Mat crop;
};

class FaceLandmarkerBadCrop : public ::testing::TestWithParam<BadCrop> {};

TEST_P(FaceLandmarkerBadCrop, GivesNoFaceAndZeroPoints) {
  static FaceLandmarker landmarker(1);
  StageResult result;
  result.hasFace = true;
  fillWith(result.points, 5.0f);
  runStage(landmarker, GetParam().crop, result, kThreshold);
  EXPECT_FALSE(result.hasFace) << GetParam().name;
  for (const cv::Point3f& p : result.points) EXPECT_EQ(p, cv::Point3f(0, 0, 0)) << GetParam().name;
  DenseLandmarks dense;
  std::fill(dense.points, dense.points + kMeshWithIrisCount, cv::Point3f(5, 5, 5));
  EXPECT_FALSE(landmarker.run(GetParam().crop, result.points, kThreshold, &dense).present);
  for (const cv::Point3f& p : dense.points) EXPECT_EQ(p, cv::Point3f(0, 0, 0)) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Crops, FaceLandmarkerBadCrop,
    ::testing::Values(BadCrop{"empty", cv::Mat()}, BadCrop{"zero_rows", cv::Mat(0, 50, CV_8UC3)},
                      BadCrop{"gray", cv::Mat(120, 120, CV_8UC1, cv::Scalar(128))},
                      BadCrop{"four_channels", cv::Mat(120, 120, CV_8UC4, cv::Scalar::all(128))},
                      BadCrop{"float", cv::Mat(120, 120, CV_32FC3, cv::Scalar::all(0.5))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FaceLandmarkerModel, LoadsWhenTheNetworkIsBuiltIn) {
  FaceLandmarker landmarker(1);
  EXPECT_EQ(landmarker.ready(), modelEmbedded());
}

}  // namespace

}  // namespace vistrel
