// The tracking step on its own (no camera, no session) with the embedded networks on the sample
// clip: it follows the face, and the network's whole point set lies where the 70 points do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "geometry/face_geometry.h"
#include "landmarks/landmark_layout.h"
#include "sample/sample_clip.h"
#include "sample/sample_metrics.h"
#include "tracking/face_tracker.h"
#include "tracking/tracking_options.h"

namespace vistrel {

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

// Tracks every `stride`-th frame of the clip and measures those frames.
SampleReport trackTheClip(const std::vector<SampleFrame>& clip, FaceTracker& tracker,
                          size_t stride = 1) {
  FaceResult result;
  std::vector<SampleFrame> tracked;
  std::vector<SampleMeasurement> measured;
  cv::Mat rgb;
  for (size_t i = 0; i < clip.size(); i += stride) {
    const SampleFrame& frame = clip[i];
    tracked.push_back(frame);
    cv::cvtColor(frame.image, rgb, cv::COLOR_BGR2RGB);
    tracker.track(rgb, result);
    SampleMeasurement m;
    m.hasFace = result.hasFace;
    for (int k = 0; k < kSamplePoints; ++k) m.points[k] = {result.points[k].x, result.points[k].y};
    m.roll = tracker.roll();
    measured.push_back(m);
  }
  return evaluateSample(tracked, measured);
}

TEST_F(FaceTrackerOnTheClip, FollowsTheFaceWithoutACamera) {
  const SampleReport report = trackTheClip(clip_, tracker_);
  EXPECT_GE(report.framesWithFace, 0.95 * report.frames);
  EXPECT_LT(report.rollErrorMean, 3.0);
  EXPECT_LT(report.pointErrorMean, 0.1);
}

// The low-CPU mode skips the detector on most frames and is as accurate as detection on every
// frame: point error and roll error within 5 %. The still-frame jitter is held to within 5 % or
// a tenth of a pixel: its 30 frames follow the clip's last turn, so it is mostly the filter
// settling, and swings between 0.12 and 0.94 px with the mode's constants (measured 0.582 against
// 0.484 px; 0.568 against 0.563 px on the mirrored clip). The long still shot below measures the
// jitter itself.
TEST_F(FaceTrackerOnTheClip, LowCpuModeKeepsTheAccuracyOfEveryFrameDetection) {
  const SampleReport every = trackTheClip(clip_, tracker_);
  FaceTracker low;
  ASSERT_TRUE(low.createNetworks(1));
  low.setOptions(parseTrackingOptions("detect=lost"));
  const SampleReport lost = trackTheClip(clip_, low);
  std::printf(
      "every frame: point error %.4f, roll error %.3f deg, jitter %.3f px, %ld detections\n"
      "detect=lost: point error %.4f, roll error %.3f deg, jitter %.3f px, %ld detections\n",
      every.pointErrorMean, every.rollErrorMean, every.jitterPx, tracker_.detections(),
      lost.pointErrorMean, lost.rollErrorMean, lost.jitterPx, low.detections());
  auto within = [](double low, double every, double margin) {
    return low <= std::max(1.05 * every, every + margin);
  };
  EXPECT_EQ(lost.framesWithFace, every.framesWithFace);
  EXPECT_TRUE(within(lost.pointErrorMean, every.pointErrorMean, 0.0001)) << "point error";
  EXPECT_TRUE(within(lost.rollErrorMean, every.rollErrorMean, 0.01)) << "roll error";
  EXPECT_TRUE(within(lost.jitterPx, every.jitterPx, 0.1)) << "jitter";
  EXPECT_LE(low.detections(), tracker_.detections() / 4) << "the detector was not skipped";
}

// At a few tracked frames a second each frame moves the face a fifth of its crop or more: the
// low-CPU mode's crop leads the face by its last motion instead of trailing it, so that it
// keeps the framing (and the accuracy of every-frame detection at that rate) without sending
// frames back to the detector. Trailing, it lost the face on the clip's fastest stretches, with
// points off by most of the eyes' distance and the roll by 10 to 15 degrees.
TEST_F(FaceTrackerOnTheClip, LowCpuModeKeepsUpAtAFewTrackedFramesASecond) {
  for (size_t stride : {2, 3}) {
    FaceTracker every, low;
    ASSERT_TRUE(every.createNetworks(1));
    ASSERT_TRUE(low.createNetworks(1));
    low.setOptions(parseTrackingOptions("detect=lost"));
    const SampleReport a = trackTheClip(clip_, every, stride);
    const SampleReport b = trackTheClip(clip_, low, stride);
    const long frames = b.frames;
    std::printf(
        "one frame in %zu: point error max %.3f / %.3f, roll error max %.2f / %.2f deg, "
        "%ld / %ld detections (every frame / detect=lost)\n",
        stride, a.pointErrorMax, b.pointErrorMax, a.rollErrorMax, b.rollErrorMax,
        every.detections(), low.detections());
    EXPECT_EQ(b.framesWithFace, frames) << stride;
    EXPECT_LE(b.pointErrorMax, 1.5 * a.pointErrorMax) << stride;
    EXPECT_LE(b.rollErrorMax, a.rollErrorMax + 1.5) << stride;
    // The first frame, one look in five followed frames, and the clip's jump to the still pose.
    EXPECT_LE(low.detections(), 2 + frames / 5 + 1) << stride;
  }
}

// The clip's 30 still frames estimate the jitter to within about 13 % (one standard error), too
// coarsely to tell 5 % apart: held still for 300 frames with fresh sensor noise on each, after
// the clip, the low-CPU mode's points shake no more than those of every-frame detection.
TEST_F(FaceTrackerOnTheClip, LowCpuModeJittersAsLittleOnALongStillShot) {
  const SampleFrame& still = clip_.back();
  cv::RNG rng(20261221);
  std::vector<cv::Mat> shot;
  for (int i = 0; i < 330; ++i) {
    cv::Mat noise(still.image.size(), CV_16SC3);
    rng.fill(noise, cv::RNG::NORMAL, 0.0, 2.0);
    cv::Mat frame;
    still.image.convertTo(frame, CV_16SC3);
    frame += noise;
    frame.convertTo(frame, CV_8UC3);
    cv::cvtColor(frame, frame, cv::COLOR_BGR2RGB);
    shot.push_back(frame);
  }
  auto jitterOnTheShot = [&](FaceTracker& tracker) {
    trackTheClip(clip_, tracker);
    std::vector<SampleFrame> frames;
    std::vector<SampleMeasurement> measured;
    FaceResult result;
    for (size_t i = 0; i < shot.size(); ++i) {
      tracker.track(shot[i], result);
      if (i < 30) continue;  // the filter settles after the clip's last frames
      frames.push_back(still);
      SampleMeasurement m;
      m.hasFace = result.hasFace;
      for (int k = 0; k < kSamplePoints; ++k)
        m.points[k] = {result.points[k].x, result.points[k].y};
      measured.push_back(m);
    }
    const SampleReport report = evaluateSample(frames, measured);
    EXPECT_EQ(report.framesWithFace, report.frames);
    return report.jitterPx;
  };
  const double every = jitterOnTheShot(tracker_);
  FaceTracker low;
  ASSERT_TRUE(low.createNetworks(1));
  low.setOptions(parseTrackingOptions("detect=lost"));
  const double lost = jitterOnTheShot(low);
  std::printf("300 still frames: jitter %.3f px every frame, %.3f px detect=lost\n", every, lost);
  EXPECT_LE(lost, 1.05 * every);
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
  for (int k = 0; k < kMeshWithIrisCount; ++k) {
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

}  // namespace vistrel
