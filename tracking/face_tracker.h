// The per-frame tracking step and the state it carries from frame to frame.
#pragma once

#include <atomic>
#include <memory>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "landmarks/landmark_filter.h"
#include "landmarks/landmark_model.h"
#include "tracking/face_look.h"
#include "tracking/face_result.h"
#include "tracking/face_survey.h"
#include "tracking/fit_check.h"
#include "tracking/tracking_options.h"
#include "tracking/tracking_stages.h"
#include "tracking/turned_detection.h"

namespace vistrel {

// What one tracking step did beyond its result: how often the landmark stage ran, and the rolls
// around it. Lets tests and tools count the extra runs and tell the crop's turn, the landmark
// stage's reading and the smoothing apart.
struct StepTrace {
  bool acquisition = false;   // no face accepted in the previous frame (or the first frame)
  int landmarkRuns = 0;       // all runs of this frame
  int fallbackRuns = 0;       // runs on other boxes after the chosen one was rejected
  int refinementRuns = 0;     // runs on the crop turned by the roll measured in this frame
  int turnedLooks = 0;        // detector runs on the frame turned for a leaning face
  float cropRoll = 0.0f;      // degrees the accepted crop was turned by
  float measuredRoll = 0.0f;  // roll of the accepted points before smoothing
  vistrel::FitVerdict fit;    // whether the accepted reading holds (FitCheck)
  // The followed face's reading slipped on this frame and the face was acquired afresh;
  // slippedFit says why, and the runs above include the slipped reading's.
  bool reacquired = false;
  vistrel::FitVerdict slippedFit;
};

// Follows one face through a sequence of RGB frames: detection, face choice, box hold, the crop
// turned by the previous roll, the landmark stage, back-rotation, smoothing, the reported box
// and the new roll. With DetectionPolicy::whenLost the detector is skipped while a face is
// followed, and the crop comes from the previous frame's points instead. Needs no camera and
// no session; thread-compatible (one thread at a time).
class FaceTracker {
 public:
  static constexpr float kLandmarkThreshold = 0.8f;  // presence score a face must exceed

  FaceTracker();
  ~FaceTracker();
  FaceTracker(const FaceTracker&) = delete;
  FaceTracker& operator=(const FaceTracker&) = delete;

  // Creates the library's detector and landmark stage; false when a network cannot be loaded
  // (the stages in place stay).
  bool createNetworks(int threads);
  // Puts other stages in place (tests, or none).
  void setStages(std::unique_ptr<DetectorStage> detector,
                 std::unique_ptr<LandmarkerStage> landmarker);
  bool ready() const { return detector_ && landmarker_; }
  // Takes effect from the next frame; the default is detection on every frame.
  void setOptions(const TrackingOptions& options) {
    options_ = options;
    fitCheck_.setCamera(CameraModel{options.verticalFovDegrees});
  }
  const TrackingOptions& options() const { return options_; }
  // Frames on which the detector ran, since the tracker was made (for measurements; may be
  // read from another thread).
  long detections() const { return detections_.load(std::memory_order_relaxed); }
  // Frames on which a followed face's reading slipped and the face was acquired afresh.
  long reacquisitions() const { return reacquisitions_.load(std::memory_order_relaxed); }
  // Detector runs on frames turned for a leaning face (counted in detections() too).
  long turnedLooks() const { return turnedLooks_.load(std::memory_order_relaxed); }

  // One frame: 0 when a face was accepted, -2 when none was found or the landmark stage
  // rejected it (or no stages are in place). Fields of `result` the step does not reach keep
  // the values of an earlier frame.
  int track(const cv::Mat& image, FaceResult& result);

  // Forgets the followed face and the roll, as the start of a session does. The filter and
  // the held boxes keep their state.
  void reset();
  // The filter and the held boxes forget their points too, so that a new session's first
  // points are its own and not drawn toward the last session's (of another camera or size).
  void forgetSmoothing();
  // Degrees the next crop is turned by: the roll of the last accepted face's points before
  // smoothing, 0 after a frame without a face.
  float roll() const { return roll_; }
  const StepTrace& lastStep() const { return step_; }
  void setRoll(float roll) { roll_ = roll; }

  // The landmark network's whole point set of the last frame, in image pixels by the same
  // mapping as the 70 points (turned back by the roll, offset by the crop) but not smoothed;
  // z in crop pixels. Valid only when hasMesh(): the last frame's face was accepted.
  const cv::Point3f* mesh() const { return mesh_; }
  bool hasMesh() const { return hasMesh_; }

  // Every face of the image the last track() was given, each on its own crop with nothing
  // carried between faces or frames (FaceSurvey); the followed face and its state stay as they
  // are.
  void surveyFaces(const cv::Mat& image, std::vector<SurveyedFace>& faces);

 private:
  bool tryBox(const cv::Mat& image, cv::Rect& box, FaceResult& result, cv::Point2f* upright);
  int finishFace(const cv::Mat& image, const cv::Rect& chosen, cv::Point2f* p, FaceResult& result);
  bool lookForLeaningFace(const cv::Mat& image, cv::Rect& chosen, FaceResult& result,
                          cv::Point2f* p);
  bool judgeFit(const cv::Mat& image, const cv::Rect& chosen, const cv::Point2f* p);
  bool canFollow(const cv::Mat& image) const;
  void followPoints(const cv::Mat& image, cv::Rect& chosen);
  cv::Rect boxFromMesh() const;
  void measureMotion();
  cv::Rect ledByMotion(const cv::Rect& box) const;
  void learnBoxFromMesh(const cv::Rect& chosen, float weight);

  std::unique_ptr<DetectorStage> detector_;
  std::unique_ptr<LandmarkerStage> landmarker_;
  LandmarkFilter filter_;
  float roll_ = 0.0f;
  cv::Rect lastDetection_;
  cv::Rect reportedBox_;
  bool following_ = false;  // the previous frame's face was accepted
  StepTrace step_;
  std::vector<FaceBox> boxes_;
  FaceLook look_{kLandmarkThreshold};
  FaceSurvey survey_{kLandmarkThreshold};
  cv::Point3f mesh_[kMeshWithIrisCount] = {};
  bool hasMesh_ = false;

  TrackingOptions options_;
  std::atomic<long> detections_{0};
  std::atomic<long> reacquisitions_{0};
  bool reacquiring_ = false;  // the frame is being tracked again after a slipped reading
  std::atomic<long> turnedLooks_{0};
  TurnedDetection turned_;
  int framesSinceTurnedLook_ = 0;  // since the last looks that found nothing; 0: none since a face
  std::vector<FaceBox> turnedBoxes_;
  vistrel::FitCheck fitCheck_;
  // whenLost: the followed face and how a detector box relates to its mesh (its side and
  // centre offset in units of the mesh's extent), learnt when the detector framed it.
  bool followByPoints_ = false;
  int framesSinceDetection_ = 0;
  cv::Size followedImage_;
  float boxScale_ = 0.0f;
  cv::Point2f boxOffset_;
  bool learnFromDetector_ = false;
  bool relearn_ = false;
  cv::Rect relearnBox_;
  // How far the mesh moved and turned from the previous frame to this one, when both had the
  // face: the next crop from the points moves and turns as far again, so that it leads a moving
  // face instead of trailing it by a frame's motion (up to a fifth of the crop at 15 tracked
  // frames a second, enough to lose the face).
  cv::Point2f meshCentre_;
  cv::Point2f centreStep_;
  float meshRoll_ = 0.0f;
  float rollStep_ = 0.0f;
};

}  // namespace vistrel
