// The per-frame tracking step and the state it carries from frame to frame.
#pragma once

#include <memory>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "landmarks/landmark_filter.h"
#include "landmarks/landmark_model.h"
#include "session/face_result.h"
#include "session/tracking_stages.h"

// Follows one face through a sequence of RGB frames: detection, face choice, box hold, the crop
// turned by the previous roll, the landmark stage, back-rotation, smoothing, the reported box
// and the new roll. Needs no camera and no session; thread-compatible (one thread at a time).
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
};
