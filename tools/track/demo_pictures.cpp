#include "track/demo_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

bool writeContactSheet(const std::string& path, const std::vector<cv::Mat>& annotated, int columns,
                       int rows) {
  if (annotated.empty()) return false;
  const cv::Size tile(annotated[0].cols / 2, annotated[0].rows / 2);
  cv::Mat sheet(tile.height * rows, tile.width * columns, CV_8UC3, cv::Scalar(30, 30, 30));
  const int tiles = std::min<int>(columns * rows, static_cast<int>(annotated.size()));
  for (int t = 0; t < tiles; ++t) {
    const size_t index = tiles > 1 ? t * (annotated.size() - 1) / (tiles - 1) : 0;
    cv::Mat small;
    cv::resize(annotated[index], small, tile, 0, 0, cv::INTER_AREA);
    const std::string label = "frame " + std::to_string(index);
    cv::putText(small, label, cv::Point(8, 20), cv::FONT_HERSHEY_SIMPLEX, 0.5,
                cv::Scalar(255, 255, 255), 1, cv::LINE_AA);
    small.copyTo(sheet(cv::Rect((t % columns) * tile.width, (t / columns) * tile.height, tile.width,
                                tile.height)));
  }
  return cv::imwrite(path, sheet);
}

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
  return cv::imwrite(path, plot);
}
