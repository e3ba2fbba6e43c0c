#include "sample/head_metrics.h"

#include <algorithm>
#include <cmath>

namespace vistrel {

namespace {

class ErrorAccumulator {
 public:
  void add(double truth, double measured) {
    const double error = std::abs(measured - truth);
    sum_ += error;
    max_ = std::max(max_, error);
    ++n_;
    st_ += truth;
    sm_ += measured;
    stt_ += truth * truth;
    stm_ += truth * measured;
  }
  AngleError result() const {
    AngleError e;
    if (n_ == 0) return e;
    e.mean = sum_ / n_;
    e.max = max_;
    const double spread = stt_ - st_ * st_ / n_;
    e.slope = spread > 1e-9 ? (stm_ - st_ * sm_ / n_) / spread : 0.0;
    return e;
  }

 private:
  double sum_ = 0, max_ = 0, st_ = 0, sm_ = 0, stt_ = 0, stm_ = 0;
  int n_ = 0;
};

}  // namespace

HeadReport evaluateHeadTurns(const std::vector<HeadTurn>& turns,
                             const std::vector<HeadAngles>& measured,
                             const std::vector<bool>& hasFace) {
  HeadReport report;
  const size_t n = std::min({turns.size(), measured.size(), hasFace.size()});
  report.frames = static_cast<int>(n);
  ErrorAccumulator yaw, pitch, roll;
  for (size_t i = 0; i < n; ++i) {
    if (!hasFace[i]) continue;
    ++report.framesWithFace;
    const HeadAngles truth = seenAngles(turns[i]);
    yaw.add(truth.yaw, measured[i].yaw);
    pitch.add(truth.pitch, measured[i].pitch);
    roll.add(truth.roll, measured[i].roll);
  }
  report.yaw = yaw.result();
  report.pitch = pitch.result();
  report.roll = roll.result();
  return report;
}

}  // namespace vistrel
