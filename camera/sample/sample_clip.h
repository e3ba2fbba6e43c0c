// The sample clip: a portrait moved by known transforms, the picture of the built-in sample
// camera and of the demos and tests. Frames are rendered one at a time, when asked for; the
// sample camera keeps the frames it has played packed, within a budget (clip_frame_cache.h).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace vistrel::camera::sample {

struct SampleFrame {
  cv::Mat image;     // 640 x 480, BGR, upright
  double roll = 0;   // degrees the portrait is turned by, positive counter-clockwise on screen
  double scale = 1;  // relative to the still frames
  cv::Point2d shift;
  cv::Mat fromStill;  // 2 x 3 doubles: still-frame pixels -> this frame's pixels
  bool still = false;
};

constexpr int kSampleWidth = 640;
constexpr int kSampleHeight = 480;
constexpr int kSampleMovingFrames = 150;
constexpr int kSampleStillFrames = 30;
constexpr int kSampleFrames = kSampleMovingFrames + kSampleStillFrames;
// Every channel of the background around the portrait (before the still frames' noise).
constexpr unsigned char kSampleBackgroundLevel = 90;

// 150 moving frames (roll sweeping -25 to +25 degrees and back, shifts up to +-60 px, scale 0.8
// to 1.2), then 30 still frames with Gaussian sensor noise of sigma 2. The noise is seeded, so
// every run and every platform makes the same frames. One frame's worth of noise is drawn (at the
// first still frame) and each still frame adds it shifted by a different number of values, so a
// still frame costs an addition instead of a million random numbers. Nothing is rendered before
// the first frame is asked for, so a clip is cheap to make (the library makes one as it loads).
class SampleClip {
 public:
  // `portrait`: 8-bit BGR, any size (a 512-pixel square fills 384 of the 480 rows); kept by
  // reference, so it must outlive the clip.
  explicit SampleClip(const cv::Mat& portrait);

  // Frame `index` (0 to kSampleFrames - 1); an empty image for any other index. May be called
  // from several threads at once.
  SampleFrame frame(int index) const;
  // Just the picture of frame `index`, made in `image` (its pixels reused when it already has
  // the clip's size and type); false, and `image` left alone, for any other index.
  bool render(int index, cv::Mat& image) const;

 private:
  struct Still;
  // A moving frame's roll, scale, shift and transform.
  static void motion(int index, SampleFrame& frame);

  cv::Mat portrait_;
  cv::Mat placement_;  // portrait pixels -> still-frame pixels
  std::shared_ptr<Still> still_;
};

}  // namespace vistrel::camera::sample
