// One frame in, its tracking result and its face state out.
#pragma once

#include <cstdint>
#include <optional>

#include <opencv2/core/mat.hpp>

#include "face_state/face_state_estimator.h"
#include "tracking/face_result.h"
#include "tracking/face_tracker.h"
#include "tracking/tracking_options.h"
#include "vistrel/vistrel.h"

namespace vistrel {

// The tracking step followed by the face state of the step's mesh: the one place where the two
// are wired together. The session's processing thread, vistrel-track and the benchmarks run
// their frames through it. Needs no camera, no thread and no global; thread-compatible (one
// thread at a time).
class FramePipeline {
 public:
  // Frames that come without a capture time of their own are taken to be this far apart.
  static constexpr double kAssumedFrameSeconds = 1.0 / 30.0;

  // `faceState` decides, among others, whether the frames are mirrored (the session's are).
  explicit FramePipeline(const FaceStateOptions& faceState = FaceStateOptions());
  FramePipeline(const FramePipeline&) = delete;
  FramePipeline& operator=(const FramePipeline&) = delete;

  // The tracking step: its networks, options and per-frame traces.
  FaceTracker& tracker() { return tracker_; }
  const FaceTracker& tracker() const { return tracker_; }
  // Null when the face state could not be set up; every frame's state is then all zero.
  const FaceStateEstimator* faceState() const { return faceState_ ? &*faceState_ : nullptr; }

  // The tracker's options, and the camera the face state reads the pose through (the field of
  // view); takes effect from the next frame, and a new camera starts the face state afresh.
  void setOptions(const TrackingOptions& options);

  // A new run, as the start of a session: the tracker forgets the followed face, the roll and
  // its smoothing, the face state the user's neutral and its filters, and frames count from 1
  // again. The neutral is then learnt by itself (the tracker's CalibrationMode::automatic) or
  // only after calibrate().
  void reset();
  // The next second of face frames becomes the user's neutral (CalibrateFaceState).
  void calibrate();

  // One RGB frame captured at `captureTime` seconds on the stream's clock: the tracking step
  // writes `result` (FaceTracker::track) and the frame's face state is returned.
  VistrelFaceState process(const cv::Mat& rgb, double captureTime, FaceResult& result);
  // The same for a frame kAssumedFrameSeconds after the previous one (the first at that time).
  VistrelFaceState process(const cv::Mat& rgb, FaceResult& result);

  // Frames processed since the last reset.
  std::uint32_t frames() const { return frames_; }

 private:
  FaceTracker tracker_;
  FaceStateOptions faceStateOptions_;
  std::optional<FaceStateEstimator> faceState_;
  std::uint32_t frames_ = 0;
};

}  // namespace vistrel
