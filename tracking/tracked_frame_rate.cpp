#include "tracking/tracked_frame_rate.h"

#include <algorithm>
#include <cmath>

namespace vistrel {

namespace {

// How early a frame may be and still be due: a quarter of the period, at most 5 ms (cameras'
// timestamps jitter by a millisecond or two; more would let a low rate take frames early).
constexpr double kEarlyShare = 0.25;
constexpr double kMostEarly = 0.005;

}  // namespace

void TrackedFrameRate::restart(int fps) {
  period_ = fps > 0 ? 1.0 / fps : 0.0;
  byArrival_ = false;
  anyFrame_ = false;
  scheduled_ = false;
}

bool TrackedFrameRate::admit(double captureSeconds, std::int64_t arrivalNs) {
  if (period_ <= 0.0) return true;
  if (!byArrival_ &&
      (!std::isfinite(captureSeconds) || (anyFrame_ && !(captureSeconds > previousCapture_)))) {
    byArrival_ = true;  // the stream's clock cannot pace it: a new schedule on the arrival clock
    scheduled_ = false;
  }
  anyFrame_ = true;
  previousCapture_ = captureSeconds;
  const double now = byArrival_ ? static_cast<double>(arrivalNs) * 1e-9 : captureSeconds;
  const double early = std::min(kEarlyShare * period_, kMostEarly);
  if (scheduled_ && now + early < due_) return false;
  // A frame a whole period late (a camera slower than the rate, a pause) starts the schedule
  // again from itself, so that the frames after it do not catch up on the slots missed.
  due_ = scheduled_ && now < due_ + period_ ? due_ + period_ : now + period_;
  scheduled_ = true;
  return true;
}

}  // namespace vistrel
