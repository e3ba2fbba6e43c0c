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
  return cv::imwrite(path, plot.picture());
}
