#include "track/roll_plot.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

bool writeRollPlot(const std::string& path, const std::vector<double>& trueRoll,
                   const std::vector<double>& measuredRoll, const std::vector<bool>& hasFace) {
  const int width = 900, height = 420, margin = 50;
  const double limit = 35.0;  // degrees shown above and below zero
  cv::Mat plot(height, width, CV_8UC3, cv::Scalar(255, 255, 255));
  const size_t n = trueRoll.size();
  if (n < 2) return false;
  auto toPixel = [&](size_t i, double degrees) {
    const double x = margin + (width - 2.0 * margin) * i / (n - 1);
    const double y = height / 2.0 - (height / 2.0 - margin) * degrees / limit;
    return cv::Point(static_cast<int>(x), static_cast<int>(std::clamp(y, 0.0, height - 1.0)));
  };
  for (int degrees = -30; degrees <= 30; degrees += 10) {
    const cv::Point a = toPixel(0, degrees), b = toPixel(n - 1, degrees);
    cv::line(plot, a, b, degrees == 0 ? cv::Scalar(120, 120, 120) : cv::Scalar(220, 220, 220), 1);
    cv::putText(plot, std::to_string(degrees), cv::Point(8, a.y + 4), cv::FONT_HERSHEY_SIMPLEX, 0.4,
                cv::Scalar(80, 80, 80), 1, cv::LINE_AA);
  }
  for (size_t i = 1; i < n; ++i) {
    cv::line(plot, toPixel(i - 1, trueRoll[i - 1]), toPixel(i, trueRoll[i]), cv::Scalar(200, 80, 0),
             2, cv::LINE_AA);
    if (hasFace[i - 1] && hasFace[i]) {
      cv::line(plot, toPixel(i - 1, measuredRoll[i - 1]), toPixel(i, measuredRoll[i]),
               cv::Scalar(0, 0, 220), 1, cv::LINE_AA);
    }
  }
  cv::putText(plot, "roll (degrees) over the sample clip: true (blue), measured (red)",
              cv::Point(margin, 25), cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar(0, 0, 0), 1,
              cv::LINE_AA);
  try {
    return cv::imwrite(path, plot);
  } catch (const std::exception&) {
    return false;
  }
}
