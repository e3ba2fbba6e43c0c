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
  // Head angles in degrees. Still, the readings' frame-to-frame noise looks like a speed of
  // 4 to 6 deg/s, below the 10 deg/s floor, so the filter stays at 0.5 Hz: on the sample
  // clip's still frames 0.012 deg of yaw and 0.036 of pitch jitter are left (0.10 and 0.14
  // unsmoothed). Turning, the cutoff opens by 0.5 Hz per deg/s above the floor, so a
  // 150 deg/s turn (5 degrees a frame at 30 frames a second) passes at about 70 Hz, nearly
  // unsmoothed, and so does its turn-back: the speed's magnitude is smoothed (at 4 Hz), not the
  // signed speed, which passes through zero there. On 5-degree-a-frame sweeps of the portrait
  // the reported angles stay within 0.7 deg of each frame's reading (roll within 1.6 of the
  // truth); the first description's filter (1.5 Hz, beta 0.1 on the signed speed smoothed at
  // 1 Hz) fell up to 5.7 deg behind its readings at the turn-backs (roll 6.4 from the truth).
  OneEuroParams angles{0.5, 0.5, 4.0, 10.0, true};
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
