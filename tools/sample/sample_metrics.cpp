#include "sample/sample_metrics.h"

#include <algorithm>
#include <cmath>

namespace vistrel {

namespace {

constexpr int kOuterEyeLeft = 36;
constexpr int kOuterEyeRight = 45;

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t index = static_cast<size_t>(fraction * (values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

cv::Point2d apply(const cv::Mat& m, const cv::Point2d& p) {
  return {m.at<double>(0, 0) * p.x + m.at<double>(0, 1) * p.y + m.at<double>(0, 2),
          m.at<double>(1, 0) * p.x + m.at<double>(1, 1) * p.y + m.at<double>(1, 2)};
}

}  // namespace

SampleReport evaluateSample(const std::vector<SampleFrame>& clip,
                            const std::vector<SampleMeasurement>& measured) {
  SampleReport report;
  const size_t n = std::min(clip.size(), measured.size());
  report.frames = static_cast<int>(n);

  // Reference: the still frames' mean points and roll.
  std::array<cv::Point2d, kSamplePoints> reference{};
  int stillWithFace = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!clip[i].still || !measured[i].hasFace) continue;
    ++stillWithFace;
    report.rollBaseline += measured[i].roll;
    for (int k = 0; k < kSamplePoints; ++k) reference[k] += cv::Point2d(measured[i].points[k]);
  }
  if (stillWithFace > 0) {
    report.rollBaseline /= stillWithFace;
    for (auto& p : reference) p *= 1.0 / stillWithFace;
  }
  const double interOcular = cv::norm(reference[kOuterEyeRight] - reference[kOuterEyeLeft]);

  double rollErrorSum = 0;
  double pointErrorSum = 0;
  int moving = 0;
  std::vector<double> times;
  std::array<cv::Point2d, kSamplePoints> stillSum{}, stillSquares{};
  for (size_t i = 0; i < n; ++i) {
    const SampleMeasurement& m = measured[i];
    report.trueRoll.push_back(clip[i].roll + report.rollBaseline);
    times.push_back(m.ms);
    if (!m.hasFace) continue;
    ++report.framesWithFace;
    if (clip[i].still) {
      for (int k = 0; k < kSamplePoints; ++k) {
        const cv::Point2d p(m.points[k]);
        stillSum[k] += p;
        stillSquares[k] += cv::Point2d(p.x * p.x, p.y * p.y);
      }
      continue;
    }
    ++moving;
    const double rollError = std::abs(m.roll - report.trueRoll.back());
    rollErrorSum += rollError;
    report.rollErrorMax = std::max(report.rollErrorMax, rollError);
    if (interOcular > 0) {
      double distance = 0;
      for (int k = 0; k < kSamplePoints; ++k) {
        distance += cv::norm(cv::Point2d(m.points[k]) - apply(clip[i].fromStill, reference[k]));
      }
      const double error = distance / kSamplePoints / interOcular;
      pointErrorSum += error;
      report.pointErrorMax = std::max(report.pointErrorMax, error);
    }
  }
  if (moving > 0) {
    report.rollErrorMean = rollErrorSum / moving;
    report.pointErrorMean = pointErrorSum / moving;
  }
  if (stillWithFace > 1) {
    double variance = 0;
    for (int k = 0; k < kSamplePoints; ++k) {
      const cv::Point2d mean = stillSum[k] * (1.0 / stillWithFace);
      const cv::Point2d meanSquare = stillSquares[k] * (1.0 / stillWithFace);
      variance += std::max(0.0, meanSquare.x - mean.x * mean.x) +
                  std::max(0.0, meanSquare.y - mean.y * mean.y);
    }
    report.jitterPx = std::sqrt(variance / kSamplePoints);
  }
  report.msMedian = percentile(times, 0.5);
  report.msP90 = percentile(times, 0.9);
  return report;
}

}  // namespace vistrel
