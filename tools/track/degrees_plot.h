// The report's plots of angles over the frames of a run: a white 900 x 420 picture with a line
// every 10 degrees from -30 to +30, frames from left to right.
#pragma once

#include <cstddef>
#include <string>

#include <opencv2/core/mat.hpp>

namespace vistrel {

class DegreesPlot {
 public:
  // Needs at least two frames to spread over the width.
  explicit DegreesPlot(size_t frames);

  // A line from frame i - 1 at `before` degrees to frame i at `after` degrees.
  void step(size_t i, double before, double after, const cv::Scalar& colour, int thickness);
  void title(const std::string& text, double scale);
  // False when the picture cannot be written.
  bool write(const std::string& path) const;

 private:
  cv::Point at(size_t frame, double degrees) const;

  size_t frames_;
  cv::Mat picture_;
};

}  // namespace vistrel
