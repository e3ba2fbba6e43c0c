// Stand-ins for the two networks that return what a test scripts.
#pragma once

#include <deque>
#include <vector>

#include "session/tracking_stages.h"

// Returns the next scripted box list for each frame (the last one again when the script ends).
class ScriptedDetector : public DetectorStage {
 public:
  explicit ScriptedDetector(std::deque<std::vector<FaceBox>> frames) : frames_(std::move(frames)) {}
  int detect(const cv::Mat&, std::vector<FaceBox>& boxes, float, float) override {
    boxes = frames_.front();
    if (frames_.size() > 1) frames_.pop_front();
    return 0;
  }

 private:
  std::deque<std::vector<FaceBox>> frames_;
};

// Accepts or rejects with fixed points and a fixed dense set in crop pixels, and keeps the
// crops it was given.
class ScriptedLandmarker : public LandmarkerStage {
 public:
  LandmarkPresence run(const cv::Mat& crop, cv::Point3f* landmarks, float,
                       DenseLandmarks& dense) override {
    crops.push_back(crop.clone());
    for (int k = 0; k < kOutputPointCount; ++k) landmarks[k] = points[k];
    dense = this->dense;
    LandmarkPresence presence;
    presence.present = accept;
    presence.score = accept ? 0.99f : 0.1f;
    return presence;
  }

  bool accept = true;
  cv::Point3f points[kOutputPointCount] = {};
  DenseLandmarks dense{};
  std::vector<cv::Mat> crops;
};
