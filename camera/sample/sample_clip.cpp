#include "camera/sample/sample_clip.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "geometry/face_geometry.h"
#include "geometry/portable_math.h"

namespace vistrel::camera::sample {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kPortraitScale = 0.75;  // the 512-pixel portrait fills 384 rows of 480
constexpr double kNoiseSigma = 2.0;
constexpr std::uint64_t kNoiseSeed = 20261220;
const cv::Scalar kBackground = cv::Scalar::all(kSampleBackgroundLevel);

// The still frame: the portrait scaled into the middle of the canvas.
cv::Mat stillPlacement(const cv::Size& portrait) {
  cv::Mat m = (cv::Mat_<double>(2, 3) << kPortraitScale, 0,
               (kSampleWidth - portrait.width * kPortraitScale) / 2, 0, kPortraitScale,
               (kSampleHeight - portrait.height * kPortraitScale) / 2);
  return m;
}

// Gaussian noise from a seeded generator of our own, so that every platform makes the same
// frames: splitmix64 for uniform numbers, Box-Muller for the normal ones.
class NormalNumbers {
 public:
  explicit NormalNumbers(std::uint64_t seed) : state_(seed) {}

  double next() {
    return std::sqrt(-2.0 * portable::log(uniform())) * portable::cos(2.0 * kPi * uniform());
  }

 private:
  double uniform() {  // in (0, 1)
    state_ += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return (static_cast<double>(z >> 11) + 0.5) * (1.0 / 9007199254740992.0);
  }

  std::uint64_t state_;
};

// Between still frames the noise moves by this many values: not a multiple of 3, so a pixel's
// channels get each other's noise too, and 30 shifts stay below one frame's 921600 values.
constexpr size_t kNoiseShift = 23759;

cv::Mat compose(const cv::Mat& outer, const cv::Mat& inner) {
  cv::Mat a = cv::Mat::eye(3, 3, CV_64F);
  cv::Mat b = cv::Mat::eye(3, 3, CV_64F);
  outer.copyTo(a.rowRange(0, 2));
  inner.copyTo(b.rowRange(0, 2));
  cv::Mat c = a * b;
  return c.rowRange(0, 2).clone();
}

}  // namespace

// The still frame without noise and its noise in whole grey levels, made once, when first used.
// The noise is kept as two planes, the levels it raises and the levels it lowers, so that a
// still frame is two saturating vector passes (adding the one, subtracting the other gives
// exactly the saturated sum, as only one of the two is non-zero at each value).
struct SampleClip::Still {
  std::once_flag made;
  cv::Mat image;
  std::vector<uchar> raise;
  std::vector<uchar> lower;

  void make(const cv::Mat& portrait, const cv::Mat& placement) {
    std::call_once(made, [&] {
      cv::warpAffine(portrait, image, placement, cv::Size(kSampleWidth, kSampleHeight),
                     cv::INTER_LINEAR, cv::BORDER_CONSTANT, kBackground);
      NormalNumbers normal(kNoiseSeed);
      const size_t values = image.total() * image.channels();
      raise.assign(values, 0);
      lower.assign(values, 0);
      for (size_t i = 0; i < values; ++i) {
        const int level = cvRound(kNoiseSigma * normal.next());
        (level > 0 ? raise[i] : lower[i]) = static_cast<uchar>(std::abs(level));
      }
    });
  }

  // out[k] = image[first + k] + noise[noiseFirst + k], saturated, for `count` values.
  void addNoise(size_t first, size_t count, size_t noiseFirst, uchar* out) const {
    const int n = static_cast<int>(count);
    const cv::Mat in(1, n, CV_8U, const_cast<uchar*>(image.ptr<uchar>() + first));
    const cv::Mat up(1, n, CV_8U, const_cast<uchar*>(raise.data() + noiseFirst));
    const cv::Mat down(1, n, CV_8U, const_cast<uchar*>(lower.data() + noiseFirst));
    cv::Mat result(1, n, CV_8U, out);
    cv::add(in, up, result);
    cv::subtract(result, down, result);
  }
};

SampleClip::SampleClip(const cv::Mat& portrait)
    : portrait_(portrait),
      placement_(stillPlacement(portrait.size())),
      still_(std::make_shared<Still>()) {}

SampleFrame SampleClip::frame(int index) const {
  SampleFrame frame;
  if (!render(index, frame.image)) return frame;
  if (index >= kSampleMovingFrames) {
    frame.still = true;
    frame.fromStill = (cv::Mat_<double>(2, 3) << 1, 0, 0, 0, 1, 0);
    return frame;
  }
  motion(index, frame);
  return frame;
}

bool SampleClip::render(int index, cv::Mat& image) const {
  if (portrait_.empty() || index < 0 || index >= kSampleFrames) return false;
  if (index >= kSampleMovingFrames) {
    still_->make(portrait_, placement_);
    const cv::Mat& still = still_->image;
    const size_t values = still.total() * still.channels();
    const size_t shift = static_cast<size_t>(index - kSampleMovingFrames) * kNoiseShift;
    image.create(still.size(), still.type());
    uchar* out = image.ptr<uchar>();
    const size_t wrap = values - shift;  // value i takes noise (i + shift) modulo values
    still_->addNoise(0, wrap, shift, out);
    if (shift > 0) still_->addNoise(wrap, shift, 0, out + wrap);
    return true;
  }
  SampleFrame frame;
  motion(index, frame);
  cv::warpAffine(portrait_, image, compose(frame.fromStill, placement_),
                 cv::Size(kSampleWidth, kSampleHeight), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                 kBackground);
  return true;
}

void SampleClip::motion(int index, SampleFrame& frame) {
  const cv::Point2f centre(kSampleWidth / 2.0f, kSampleHeight / 2.0f);
  const double t = static_cast<double>(index) / (kSampleMovingFrames - 1);
  frame.roll = -25.0 + 50.0 * (1.0 - std::abs(2.0 * t - 1.0));  // -25 -> +25 -> -25
  frame.scale = 1.0 + 0.2 * portable::sin(3.0 * kPi * t);
  frame.shift =
      cv::Point2d(60.0 * portable::sin(2.0 * kPi * t), 60.0 * portable::sin(4.0 * kPi * t));
  cv::Mat turn = rotationMatrix(centre, frame.roll, frame.scale);
  turn.at<double>(0, 2) += frame.shift.x;
  turn.at<double>(1, 2) += frame.shift.y;
  frame.fromStill = turn;
}

}  // namespace vistrel::camera::sample
