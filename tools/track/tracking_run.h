// Runs the library's tracking step over a sequence of frames, as one session would, with a
// tracker of its own (no camera, no library session).
#pragma once

#include <memory>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "session/face_result.h"
#include "session/face_tracker.h"
#include "track/face_state_output.h"
#include "vistrel/vistrel.h"

struct TrackedFrame {
  FaceResult result;
  float roll = 0.0f;             // the session's roll after the step, degrees
  double ms = 0.0;               // wall time of the step
  VistrelFaceState faceState{};  // pose and expressions (track/face_state_output.h)
};

class TrackingRun {
 public:
  // False when the networks cannot be loaded.
  bool start();
  // Tracks one upright BGR frame (not mirrored); coordinates are pixels of the frame.
  TrackedFrame track(const cv::Mat& bgr);

 private:
  std::unique_ptr<FaceTracker> tracker_;  // created by the first start()
  FaceResult result_;
  cv::Mat rgb_;
  TrackedFaceState faceState_;
};
