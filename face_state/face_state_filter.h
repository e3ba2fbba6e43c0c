// Smoothing of a face state over time: one one-euro filter per angle, translation axis,
// coefficient and gaze angle.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "face_state/one_euro_filter.h"
#include "vistrel/vistrel.h"

namespace vistrel {

struct FaceStateFilterParams {
  // Head angles in degrees. On the sample clip's still frames 1.5 Hz leaves about 0.03 deg of
  // yaw and pitch jitter (0.10 and 0.14 unsmoothed); beta lets a 60 deg/s turn
  // through at 7.5 Hz, so the angles lag a turn by no more than the 70 points do.
  OneEuroParams angles{1.5, 0.1, 1.0};
  // Translation in cm: a 20 cm/s move passes at about 5 Hz.
  OneEuroParams translation{0.8, 0.2, 1.0};
  // Coefficients 0 to 1: a blink (about 10 per second) must pass within a frame or two.
  OneEuroParams coefficients{3.0, 2.0, 1.0};
  // Gaze in degrees; saccades are fast, so beta is high for an angle.
  OneEuroParams gaze{1.5, 0.2, 1.0};
};

class FaceStateFilter {
 public:
  // The filter, or nothing with `error` saying which parameter set is bad and why.
  static std::optional<FaceStateFilter> create(const FaceStateFilterParams& params,
                                               std::string* error = nullptr);

  // Smooths the pose, the ARKit coefficients (and version 1's copies of them) and gaze of
  // `state` in place, `seconds` after the previous face frame, and makes the quaternion agree
  // with the smoothed angles. A state without a face
  // passes unchanged and resets the filters, so a face that comes back starts afresh.
  void apply(VistrelFaceState& state, double seconds);
  void reset();

 private:
  FaceStateFilter() = default;

  std::vector<OneEuroFilter> angles_;       // yaw, pitch, roll
  std::vector<OneEuroFilter> translation_;  // x, y, z
  std::vector<OneEuroFilter> coefficients_;
  std::vector<OneEuroFilter> gaze_;  // left yaw, left pitch, right yaw, right pitch
};

}  // namespace vistrel
