#include "sample/sample_clip.h"

#include "sample/portrait.h"
#include "geometry/face_geometry.h"
#include "geometry/portable_math.h"

#include <cmath>
#include <cstdint>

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

// Gaussian noise from a seeded generator of our own, so that every platform makes the same
// frames: splitmix64 for uniform numbers, Box-Muller for the normal ones.
class SensorNoise {
 public:
  explicit SensorNoise(uint64_t seed) : state_(seed) {}

  cv::Mat addTo(const cv::Mat& image, double sigma) {
    cv::Mat noisy(image.size(), image.type());
    const size_t values = image.total() * image.channels();
    const uchar* in = image.ptr<uchar>();
    uchar* out = noisy.ptr<uchar>();
    for (size_t i = 0; i < values; ++i) out[i] = cv::saturate_cast<uchar>(in[i] + sigma * normal());
    return noisy;
  }

 private:
  double uniform() {  // in (0, 1)
    state_ += 0x9E3779B97F4A7C15ull;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return (static_cast<double>(z >> 11) + 0.5) * (1.0 / 9007199254740992.0);
  }
  double normal() {
    return std::sqrt(-2.0 * portable::log(uniform())) * portable::cos(2.0 * kPi * uniform());
  }

  uint64_t state_;
};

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
  const cv::Mat portrait = readPortrait(portraitPath);
  if (portrait.empty()) return clip;
  const cv::Mat placement = stillPlacement(portrait.size());
  const cv::Point2f centre(kSampleWidth / 2.0f, kSampleHeight / 2.0f);

  for (int i = 0; i < kSampleMovingFrames; ++i) {
    const double t = static_cast<double>(i) / (kSampleMovingFrames - 1);
    SampleFrame frame;
    frame.roll = -25.0 + 50.0 * (1.0 - std::abs(2.0 * t - 1.0));  // -25 -> +25 -> -25
    frame.scale = 1.0 + 0.2 * portable::sin(3.0 * kPi * t);
    frame.shift =
        cv::Point2d(60.0 * portable::sin(2.0 * kPi * t), 60.0 * portable::sin(4.0 * kPi * t));
    cv::Mat turn = rotationMatrix(centre, frame.roll, frame.scale);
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
  SensorNoise noise(20261220);
  for (int i = 0; i < kSampleStillFrames; ++i) {
    SampleFrame frame;
    frame.still = true;
    frame.fromStill = (cv::Mat_<double>(2, 3) << 1, 0, 0, 0, 1, 0);
    frame.image = noise.addTo(still, 2.0);
    clip.push_back(std::move(frame));
  }
  return clip;
}
