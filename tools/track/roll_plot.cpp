#include "track/roll_plot.h"

#include "track/degrees_plot.h"

namespace vistrel {

bool writeRollPlot(const std::string& path, const std::vector<double>& trueRoll,
                   const std::vector<double>& measuredRoll, const std::vector<bool>& hasFace) {
  const size_t n = trueRoll.size();
  if (n < 2) return false;
  DegreesPlot plot(n);
  for (size_t i = 1; i < n; ++i) {
    plot.step(i, trueRoll[i - 1], trueRoll[i], cv::Scalar(200, 80, 0), 2);
    if (hasFace[i - 1] && hasFace[i]) {
      plot.step(i, measuredRoll[i - 1], measuredRoll[i], cv::Scalar(0, 0, 220), 1);
    }
  }
  plot.title("roll (degrees) over the sample clip: true (blue), measured (red)", 0.5);
  return plot.write(path);
}

}  // namespace vistrel
