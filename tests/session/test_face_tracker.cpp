// The tracking step on its own (no camera, no session) with the embedded networks on the sample
// clip: it follows the face, and the network's whole point set lies where the 70 points do.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "geometry/face_geometry.h"
#include "landmarks/landmark_layout.h"
#include "sample/sample_clip.h"
#include "sample/sample_metrics.h"
#include "session/face_tracker.h"

namespace {

class FaceTrackerOnTheClip : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { clip_ = makeSampleClip(defaultSamplePortrait()); }

  void SetUp() override {
    ASSERT_FALSE(clip_.empty()) << defaultSamplePortrait();
    if (!tracker_.createNetworks(1)) GTEST_SKIP() << "built without the networks";
  }

  cv::Mat rgb(size_t index) const {
    cv::Mat out;
    cv::cvtColor(clip_[index].image, out, cv::COLOR_BGR2RGB);
    return out;
  }

  static std::vector<SampleFrame> clip_;
  FaceTracker tracker_;
  FaceResult result_;
};

std::vector<SampleFrame> FaceTrackerOnTheClip::clip_;

TEST_F(FaceTrackerOnTheClip, FollowsTheFaceWithoutACamera) {
  std::vector<SampleMeasurement> measured;
  for (size_t i = 0; i < clip_.size(); ++i) {
    tracker_.track(rgb(i), result_);
    SampleMeasurement m;
    m.hasFace = result_.hasFace;
    for (int k = 0; k < kSamplePoints; ++k)
      m.points[k] = {result_.points[k].x, result_.points[k].y};
    m.roll = tracker_.roll();
    measured.push_back(m);
  }
  const SampleReport report = evaluateSample(clip_, measured);
  EXPECT_GE(report.framesWithFace, 0.95 * report.frames);
  EXPECT_LT(report.rollErrorMean, 3.0);
  EXPECT_LT(report.pointErrorMean, 0.1);
}

// On the first frame the filter passes its input through (to within float rounding), so each
// output point taken from a single dense point sits on that mesh point; every mesh point lies
// inside the face's crop.
TEST_F(FaceTrackerOnTheClip, MeshAgreesWithTheOutputPoints) {
  ASSERT_EQ(tracker_.track(rgb(0), result_), 0);
  ASSERT_TRUE(tracker_.hasMesh());
  const cv::Point3f* mesh = tracker_.mesh();
  int checked = 0;
  for (int k = 0; k < kOutputPointCount; ++k) {
    if (kOutputLayout[k].second != kNoSecond) continue;
    const cv::Point3f& m = mesh[kOutputLayout[k].first];
    EXPECT_NEAR(m.x, result_.points[k].x, 1e-3) << k;
    EXPECT_NEAR(m.y, result_.points[k].y, 1e-3) << k;
    EXPECT_EQ(m.z, result_.points[k].z) << k;
    ++checked;
  }
  EXPECT_GT(checked, 40);
  const cv::Rect box(result_.faceLeft, result_.faceTop, result_.faceRight - result_.faceLeft,
                     result_.faceBottom - result_.faceTop);
  const cv::Rect around(box.x - box.width / 2, box.y - box.height / 2, 2 * box.width,
                        2 * box.height);
  for (int k = 0; k < FaceTracker::kMeshPoints; ++k) {
    EXPECT_TRUE(
        around.contains(cv::Point(static_cast<int>(mesh[k].x), static_cast<int>(mesh[k].y))))
        << k << " at " << mesh[k];
  }
}

// Over a turned head (the clip rolls by up to about 30 degrees), the mesh keeps following: its
// eye corners stay near the 70 points on every accepted frame. The smoothed points lag the
// moving head by up to about 3.5 pixels; a mesh turned the wrong way is off by about 28.
TEST_F(FaceTrackerOnTheClip, MeshFollowsTheRolledHead) {
  double worst = 0;
  int accepted = 0;
  for (size_t i = 0; i < clip_.size(); ++i) {
    if (tracker_.track(rgb(i), result_) != 0) continue;
    ASSERT_TRUE(tracker_.hasMesh()) << i;
    ++accepted;
    for (int k : {36, 39, 42, 45}) {
      const cv::Point3f& m = tracker_.mesh()[kOutputLayout[k].first];
      worst = std::max(worst, static_cast<double>(std::hypot(m.x - result_.points[k].x,
                                                             m.y - result_.points[k].y)));
    }
  }
  EXPECT_GT(accepted, static_cast<int>(0.95 * clip_.size()));
  EXPECT_LT(worst, 5.0) << "largest eye-corner distance, pixels";
}

}  // namespace
