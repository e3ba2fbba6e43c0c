// Runs the library's tracking step over a sequence of frames, as one session would, with a
// tracker of its own (no camera, no library session).
#pragma once

#include <memory>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "track/face_state_output.h"
#include "tracking/face_result.h"
#include "tracking/face_survey.h"
#include "tracking/frame_pipeline.h"
#include "tracking/tracked_frame_rate.h"
#include "vistrel/vistrel.h"

namespace vistrel {

// One face of a frame measured on its own (--all-faces).
struct TrackedFace {
  SurveyedFace face;
  VistrelFaceState faceState{};  // without smoothing or a learnt neutral
};

struct TrackedFrame {
  FaceResult result;
  float roll = 0.0f;             // the session's roll after the step, degrees
  double ms = 0.0;               // wall time of the step and the face state
  VistrelFaceState faceState{};  // pose and expressions (track/face_state_output.h)
  HeadAngles unsmoothedAngles;   // the pose before the filters (0 without a face)
  StepTrace step;                // what the tracking step did
  bool surveyed = false;         // `faces` was asked for
  std::vector<TrackedFace> faces;
  // False for a frame a tracking rate (fps=N) left out: it repeats the last tracked frame's
  // result, as a live session's records do until the next tracked frame.
  bool tracked = true;
};

class TrackingRun {
 public:
  // False when the networks cannot be loaded. With allFaces each frame also measures every
  // detected face on its own. `options` is Init's text (null: the defaults).
  bool start(bool allFaces = false, const char* options = nullptr);
  // Tracks one upright BGR frame (not mirrored) taken `seconds` after the first; coordinates are
  // pixels of the frame. With a tracking rate a frame that is not due is left out.
  TrackedFrame track(const cv::Mat& bgr, double seconds = 0.0);

 private:
  std::unique_ptr<FramePipeline> pipeline_;  // created by the first start()
  FaceResult result_;
  cv::Mat rgb_;
  bool allFaces_ = false;
  std::vector<SurveyedFace> surveyed_;
  SingleFaceState singleFaceState_;
  TrackedFrameRate rate_;
  bool timed_ = false;  // a tracking rate is set
  TrackedFrame last_;
};

}  // namespace vistrel
