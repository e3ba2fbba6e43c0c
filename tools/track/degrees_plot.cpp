#include "track/degrees_plot.h"

#include <algorithm>
#include <exception>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace vistrel {

namespace {

constexpr int kWidth = 900;
constexpr int kHeight = 420;
constexpr int kMargin = 50;
constexpr double kLimit = 35.0;  // degrees shown above and below zero

}  // namespace

DegreesPlot::DegreesPlot(size_t frames)
    : frames_(std::max<size_t>(frames, 2)),
      picture_(kHeight, kWidth, CV_8UC3, cv::Scalar(255, 255, 255)) {
  for (int degrees = -30; degrees <= 30; degrees += 10) {
    const cv::Point a = at(0, degrees), b = at(frames_ - 1, degrees);
    cv::line(picture_, a, b, degrees == 0 ? cv::Scalar(120, 120, 120) : cv::Scalar(220, 220, 220),
             1);
    cv::putText(picture_, std::to_string(degrees), cv::Point(8, a.y + 4), cv::FONT_HERSHEY_SIMPLEX,
                0.4, cv::Scalar(80, 80, 80), 1, cv::LINE_AA);
  }
}

cv::Point DegreesPlot::at(size_t frame, double degrees) const {
  const double x = kMargin + (kWidth - 2.0 * kMargin) * frame / (frames_ - 1);
  const double y = kHeight / 2.0 - (kHeight / 2.0 - kMargin) * degrees / kLimit;
  return cv::Point(static_cast<int>(x), static_cast<int>(std::clamp(y, 0.0, kHeight - 1.0)));
}

void DegreesPlot::step(size_t i, double before, double after, const cv::Scalar& colour,
                       int thickness) {
  cv::line(picture_, at(i - 1, before), at(i, after), colour, thickness, cv::LINE_AA);
}

void DegreesPlot::title(const std::string& text, double scale) {
  cv::putText(picture_, text, cv::Point(kMargin, 25), cv::FONT_HERSHEY_SIMPLEX, scale,
              cv::Scalar(0, 0, 0), 1, cv::LINE_AA);
}

bool DegreesPlot::write(const std::string& path) const {
  try {
    return cv::imwrite(path, picture_);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace vistrel
