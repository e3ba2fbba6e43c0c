// Decides which face states become bundles: only results (frame 1 on; the records before the
// first are empty), only new ones (the output thread repeats the latest every 16 ms), and with a
// rate cap no more than `rate` a second on average.
#pragma once

#include <cstdint>

namespace vistrel {

class ResultPacer {
 public:
  explicit ResultPacer(double rate) : period_(rate > 0 ? 1.0 / rate : 0.0) {}

  // `frame` and `captureTime` identify the result; `now` is in seconds on a steady clock.
  bool accept(uint32_t frame, double captureTime, double now);

 private:
  double period_;
  bool any_ = false;
  uint32_t lastFrame_ = 0;
  double lastCapture_ = 0;
  double nextDue_ = 0;
};

}  // namespace vistrel
