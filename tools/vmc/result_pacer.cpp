#include "vmc/result_pacer.h"

#include <algorithm>

namespace vistrel {

bool ResultPacer::accept(uint32_t frame, double captureTime, double now) {
  if (frame == 0) return false;  // frames count from 1: the record before the first result
  if (any_ && frame == lastFrame_ && captureTime == lastCapture_) return false;
  if (period_ > 0 && any_ && now < nextDue_) return false;
  // The next slot follows this one by a period; after a pause it starts from now, so a pause
  // is not made up with a burst.
  nextDue_ = any_ ? std::max(nextDue_ + period_, now) : now + period_;
  any_ = true;
  lastFrame_ = frame;
  lastCapture_ = captureTime;
  return true;
}

}  // namespace vistrel
