#include "track/roll_plot.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

DegreePlot::DegreePlot(size_t frames)
    : frames_(frames), plot_(kHeight, kWidth, CV_8UC3, cv::Scalar(255, 255, 255)) {
  for (int degrees = -30; degrees <= 30; degrees += 10) {
    const cv::Point a = at(0, degrees), b = at(frames_ - 1, degrees);
    cv::line(plot_, a, b, degrees == 0 ? cv::Scalar(120, 120, 120) : cv::Scalar(220, 220, 220), 1);
    cv::putText(plot_, std::to_string(degrees), cv::Point(8, a.y + 4), cv::FONT_HERSHEY_SIMPLEX,
                0.4, cv::Scalar(80, 80, 80), 1, cv::LINE_AA);
  }
}

cv::Point DegreePlot::at(size_t frame, double degrees) const {
  const double x = kMargin + (kWidth - 2.0 * kMargin) * frame / (frames_ - 1);
  const double y = kHeight / 2.0 - (kHeight / 2.0 - kMargin) * degrees / kLimit;
  return cv::Point(static_cast<int>(x), static_cast<int>(std::clamp(y, 0.0, kHeight - 1.0)));
}

void DegreePlot::title(const std::string& text) {
  cv::putText(plot_, text, cv::Point(kMargin, 25), cv::FONT_HERSHEY_SIMPLEX, 0.5,
              cv::Scalar(0, 0, 0), 1, cv::LINE_AA);
}

bool DegreePlot::write(const std::string& path) const {
  try {
    return cv::imwrite(path, plot_);
  } catch (const std::exception&) {
    return false;
  }
}

bool writeRollPlot(const std::string& path, const std::vector<double>& trueRoll,
                   const std::vector<double>& measuredRoll, const std::vector<bool>& hasFace) {
  const size_t n = trueRoll.size();
  if (n < 2) return false;
  DegreePlot plot(n);
  for (size_t i = 1; i < n; ++i) {
    cv::line(plot.picture(), plot.at(i - 1, trueRoll[i - 1]), plot.at(i, trueRoll[i]),
             cv::Scalar(200, 80, 0), 2, cv::LINE_AA);
    if (hasFace[i - 1] && hasFace[i]) {
      cv::line(plot.picture(), plot.at(i - 1, measuredRoll[i - 1]), plot.at(i, measuredRoll[i]),
               cv::Scalar(0, 0, 220), 1, cv::LINE_AA);
    }
  }
  plot.title("roll (degrees) over the sample clip: true (blue), measured (red)");
  return plot.write(path);
}
