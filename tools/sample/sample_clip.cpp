#include "sample/sample_clip.h"

#include <cmath>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#ifndef VISTREL_TESTDATA_DIR
#define VISTREL_TESTDATA_DIR "testdata"
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kPortraitScale = 0.75;  // the 512-pixel portrait fills 384 rows of 480
const cv::Scalar kBackground(90, 90, 90);

// The still frame: the portrait scaled into the middle of the canvas.
cv::Mat stillPlacement(const cv::Size& portrait) {
  cv::Mat m = (cv::Mat_<double>(2, 3) << kPortraitScale, 0,
               (kSampleWidth - portrait.width * kPortraitScale) / 2, 0, kPortraitScale,
               (kSampleHeight - portrait.height * kPortraitScale) / 2);
  return m;
}

cv::Mat compose(const cv::Mat& outer, const cv::Mat& inner) {
  cv::Mat a = cv::Mat::eye(3, 3, CV_64F);
  cv::Mat b = cv::Mat::eye(3, 3, CV_64F);
  outer.copyTo(a.rowRange(0, 2));
  inner.copyTo(b.rowRange(0, 2));
  cv::Mat c = a * b;
  return c.rowRange(0, 2).clone();
}

}  // namespace

std::string defaultSamplePortrait() {
  return std::string(VISTREL_TESTDATA_DIR) + "/astronaut.png";
}

std::vector<SampleFrame> makeSampleClip(const std::string& portraitPath) {
  std::vector<SampleFrame> clip;
  const cv::Mat portrait = cv::imread(portraitPath, cv::IMREAD_COLOR);
  if (portrait.empty()) return clip;
  const cv::Mat placement = stillPlacement(portrait.size());
  const cv::Point2f centre(kSampleWidth / 2.0f, kSampleHeight / 2.0f);

  for (int i = 0; i < kSampleMovingFrames; ++i) {
    const double t = static_cast<double>(i) / (kSampleMovingFrames - 1);
    SampleFrame frame;
    frame.roll = -25.0 + 50.0 * (1.0 - std::abs(2.0 * t - 1.0));  // -25 -> +25 -> -25
    frame.scale = 1.0 + 0.2 * std::sin(3.0 * kPi * t);
    frame.shift = cv::Point2d(60.0 * std::sin(2.0 * kPi * t), 60.0 * std::sin(4.0 * kPi * t));
    cv::Mat turn = cv::getRotationMatrix2D(centre, frame.roll, frame.scale);
    turn.at<double>(0, 2) += frame.shift.x;
    turn.at<double>(1, 2) += frame.shift.y;
    frame.fromStill = turn;
    cv::warpAffine(portrait, frame.image, compose(turn, placement),
                   cv::Size(kSampleWidth, kSampleHeight), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                   kBackground);
    clip.push_back(std::move(frame));
  }

  cv::Mat still;
  cv::warpAffine(portrait, still, placement, cv::Size(kSampleWidth, kSampleHeight),
                 cv::INTER_LINEAR, cv::BORDER_CONSTANT, kBackground);
  cv::RNG rng(20261220);
  for (int i = 0; i < kSampleStillFrames; ++i) {
    SampleFrame frame;
    frame.still = true;
    frame.fromStill = (cv::Mat_<double>(2, 3) << 1, 0, 0, 0, 1, 0);
    cv::Mat noise(still.size(), CV_16SC3);
    rng.fill(noise, cv::RNG::NORMAL, 0.0, 2.0);
    cv::Mat noisy;
    still.convertTo(noisy, CV_16SC3);
    noisy += noise;
    noisy.convertTo(frame.image, CV_8UC3);  // saturating
    clip.push_back(std::move(frame));
  }
  return clip;
}
