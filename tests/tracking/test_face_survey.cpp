// Every face of a picture on its own, with a scripted landmark stage: each face's first look is
// at its plain crop whatever the face before it showed, leaning faces get a second look, and
// rejected faces are left out.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "geometry/face_geometry.h"
#include "support/scripted_stages.h"
#include "tracking/face_survey.h"
#include "tracking/face_tracker.h"

namespace vistrel {

namespace {

class FaceSurveyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cv::randu(image_, cv::Scalar::all(0), cv::Scalar::all(255));
    for (int k = 0; k < kFacePointCount; ++k) {
      level_.emplace_back(20.0f + k, 30.0f + (k % 7) * 5.0f, 0.5f * k);
    }
    level_[39] = cv::Point3f(35, 40, 1);
    level_[42] = cv::Point3f(65, 40, 2);
  }

  std::vector<cv::Point3f> leaning(float degrees, int side) const {
    return leaningPoints(level_.data(), degrees, side);
  }

  cv::Mat image_ = cv::Mat(480, 640, CV_8UC3);
  std::vector<cv::Point3f> level_;
  ScriptedLandmarker landmarker_;
  FaceSurvey survey_{FaceTracker::kLandmarkThreshold};
  std::vector<SurveyedFace> faces_;
};

TEST_F(FaceSurveyTest, MeasuresEachFaceOnItsOwnCrop) {
  const std::vector<FaceBox> boxes = {
      {300, 100, 100, 100, 0.99f}, {50, 200, 80, 80, 0.95f}, {500, 50, 60, 60, 0.90f}};
  // The first face leans by 20 degrees and is looked at twice; the second is rejected; the
  // third is upright.
  landmarker_.answers = {{true, leaning(20.0f, 100)}, {true, level_}, {false, {}}, {true, {}}};
  std::copy(level_.begin(), level_.end(), landmarker_.points);
  survey_.measure(landmarker_, image_, boxes, faces_);

  ASSERT_EQ(landmarker_.crops.size(), 4u);
  // The third face's crop is plain although the first face's last crop was turned.
  cv::Mat plain;
  cropWithBorder(image_, plain, cv::Rect(500, 50, 60, 60));
  EXPECT_EQ(cv::norm(landmarker_.crops[3], plain, cv::NORM_INF), 0.0);

  ASSERT_EQ(faces_.size(), 2u) << "the rejected face is left out";
  EXPECT_EQ(faces_[0].detection, cv::Rect(300, 100, 100, 100));
  EXPECT_NEAR(faces_[0].roll, 20.0f, 1e-2);
  const std::vector<cv::Point3f> expected = leaning(20.0f, 100);
  for (int k = 0; k < kFacePointCount; ++k) {
    EXPECT_NEAR(faces_[0].points[k].x, 300 + expected[k].x, 1e-3) << k;
    EXPECT_NEAR(faces_[0].points[k].y, 100 + expected[k].y, 1e-3) << k;
  }
  EXPECT_EQ(faces_[0].box, boxFromPoints(faces_[0].points, kFacePointCount, 1.3f));

  EXPECT_EQ(faces_[1].detection, cv::Rect(500, 50, 60, 60));
  EXPECT_NEAR(faces_[1].roll, 0.0f, 1e-4);
  EXPECT_NEAR(faces_[1].points[0].x, 500 + level_[0].x, 1e-4);
}

TEST_F(FaceSurveyTest, NothingCarriesOverToTheNextPicture) {
  const std::vector<FaceBox> boxes = {{300, 100, 100, 100, 0.99f}};
  landmarker_.answers = {{true, leaning(30.0f, 100)}, {true, level_}};
  survey_.measure(landmarker_, image_, boxes, faces_);
  ASSERT_EQ(faces_.size(), 1u);
  landmarker_.crops.clear();
  survey_.measure(landmarker_, image_, {}, faces_);
  EXPECT_TRUE(faces_.empty());
  EXPECT_TRUE(landmarker_.crops.empty());

  std::copy(level_.begin(), level_.end(), landmarker_.points);
  survey_.measure(landmarker_, image_, boxes, faces_);
  ASSERT_EQ(landmarker_.crops.size(), 1u);
  cv::Mat plain;
  cropWithBorder(image_, plain, cv::Rect(300, 100, 100, 100));
  EXPECT_EQ(cv::norm(landmarker_.crops[0], plain, cv::NORM_INF), 0.0) << "a plain first look";
}

}  // namespace

}  // namespace vistrel
