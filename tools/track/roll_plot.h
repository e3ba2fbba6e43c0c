// The report's plots of angles over the sample clip: the roll plot, and the picture it and the
// pose plot are drawn on.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

// A white 900 x 420 picture of angles over frames, -35 to 35 degrees, with grid lines every 10
// degrees; at() is where frame i at `degrees` lands (clamped into the picture).
class DegreePlot {
 public:
  explicit DegreePlot(size_t frames);  // at least two
  cv::Point at(size_t frame, double degrees) const;
  void title(const std::string& text);
  cv::Mat& picture() { return plot_; }
  // False when the picture cannot be written.
  bool write(const std::string& path) const;

 private:
  static constexpr int kWidth = 900, kHeight = 420, kMargin = 50;
  static constexpr double kLimit = 35.0;  // degrees shown above and below zero
  size_t frames_;
  cv::Mat plot_;
};

// Measured (red) against true (blue) roll in degrees over the frames; frames without a face are
// left out of the measured line. False when the picture cannot be written.
bool writeRollPlot(const std::string& path, const std::vector<double>& trueRoll,
                   const std::vector<double>& measuredRoll, const std::vector<bool>& hasFace);
