// The per-frame tracking step and the state it carries from frame to frame.
#pragma once

#include <atomic>
#include <memory>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "landmarks/landmark_filter.h"
#include "landmarks/landmark_model.h"
#include "session/face_result.h"
#include "session/tracking_options.h"
#include "session/tracking_stages.h"

// Follows one face through a sequence of RGB frames: detection, face choice, box hold, the crop
// turned by the previous roll, the landmark stage, back-rotation, smoothing, the reported box
// and the new roll. With DetectionPolicy::whenLost the detector is skipped while a face is
// followed, and the crop comes from the previous frame's points instead. Needs no camera and
// no session; thread-compatible (one thread at a time).
class FaceTracker {
 public:
  // Every point of the landmark network: 468 mesh points, then five per iris.
  static constexpr int kMeshPoints = kDensePointCount;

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
  void setOptions(const TrackingOptions& options) { options_ = options; }
  const TrackingOptions& options() const { return options_; }
  // Frames on which the detector ran, since the tracker was made (for measurements; may be
  // read from another thread).
  long detections() const { return detections_.load(std::memory_order_relaxed); }

  // One frame: 0 when a face was accepted, -2 when none was found or the landmark stage
  // rejected it (or no stages are in place). Fields of `result` the step does not reach keep
  // the values of an earlier frame.
  int track(const cv::Mat& image, FaceResult& result);

  // Forgets the followed face and the roll, as the start of a session does. The filter and
  // the held boxes keep their state.
  void reset();
  float roll() const { return roll_; }
  void setRoll(float roll) { roll_ = roll; }

  // The landmark network's whole point set of the last frame, in image pixels by the same
  // mapping as the 70 points (turned back by the roll, offset by the crop) but not smoothed;
  // z in crop pixels. Valid only when hasMesh(): the last frame's face was accepted.
  const cv::Point3f* mesh() const { return mesh_; }
  bool hasMesh() const { return hasMesh_; }

 private:
  bool detectFace(const cv::Mat& image, cv::Rect& chosen);
  void followPoints(const cv::Mat& image, cv::Rect& chosen);
  bool canFollow(const cv::Mat& image) const;
  cv::Rect boxFromMesh() const;
  void learnBoxFromMesh(const cv::Rect& chosen, float weight);
  void placeMesh(const cv::Rect& crop, const cv::Size& cropSize);

  std::unique_ptr<DetectorStage> detector_;
  std::unique_ptr<LandmarkerStage> landmarker_;
  LandmarkFilter filter_;
  float landmarkThreshold_ = 0.8f;
  float roll_ = 0.0f;
  cv::Rect lastDetection_;
  cv::Rect reportedBox_;
  std::vector<FaceBox> boxes_;
  cv::Mat crop_;
  DenseLandmarks dense_{};
  cv::Point2f turned_[kMeshPoints] = {};
  cv::Point3f mesh_[kMeshPoints] = {};
  bool hasMesh_ = false;

  TrackingOptions options_;
  std::atomic<long> detections_{0};
  // whenLost: the followed face and how a detector box relates to its mesh (its side and
  // centre offset in units of the mesh's extent), learnt on the last frame the detector ran.
  bool following_ = false;
  bool learnFromDetector_ = false;
  bool relearn_ = false;
  cv::Rect relearnBox_;
  int framesSinceDetection_ = 0;
  cv::Size followedImage_;
  float boxScale_ = 0.0f;
  cv::Point2f boxOffset_;
};
