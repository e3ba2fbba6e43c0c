// Stand-ins for the two networks that return what a test scripts.
#pragma once

#include <deque>
#include <vector>

#include "geometry/face_geometry.h"
#include "tracking/tracking_stages.h"

namespace vistrel {

// Returns the next scripted box list for each frame (the last one again when the script ends).
class ScriptedDetector : public DetectorStage {
 public:
  explicit ScriptedDetector(std::deque<std::vector<FaceBox>> frames) : frames_(std::move(frames)) {}
  int calls = 0;
  void detect(const cv::Mat&, std::vector<FaceBox>& boxes, float, float) override {
    ++calls;
    boxes = frames_.front();
    if (frames_.size() > 1) frames_.pop_front();
  }

 private:
  std::deque<std::vector<FaceBox>> frames_;
};

// One run's scripted answer: accepted or not, and the points (the landmarker's fixed points when
// left empty).
struct ScriptedAnswer {
  bool accept = true;
  std::vector<cv::Point3f> points;
};

// Accepts or rejects with fixed points and a fixed dense set in crop pixels, and keeps the
// crops it was given. Scripted answers, one per run, come first.
class ScriptedLandmarker : public LandmarkerStage {
 public:
  LandmarkPresence run(const cv::Mat& crop, cv::Point3f* landmarks, float,
                       DenseLandmarks& dense) override {
    crops.push_back(crop.clone());
    bool accepted = accept;
    const cv::Point3f* answer = points;
    if (!answers.empty()) {
      accepted = answers.front().accept;
      if (!answers.front().points.empty()) answer = answers.front().points.data();
    }
    for (int k = 0; k < kOutputPointCount; ++k) landmarks[k] = answer[k];
    if (!answers.empty()) answers.pop_front();
    dense = this->dense;
    LandmarkPresence presence;
    presence.present = accepted;
    presence.score = accepted ? score : 0.1f;
    return presence;
  }

  bool accept = true;
  float score = 0.99f;  // when accepting
  cv::Point3f points[kOutputPointCount] = {};
  std::deque<ScriptedAnswer> answers;
  DenseLandmarks dense{};
  std::vector<cv::Mat> crops;
};

// The 70 points of a face in a side x side crop, turned by `degrees` about the crop's middle:
// what the landmark stage answers for that face leaning so.
inline std::vector<cv::Point3f> leaningPoints(const cv::Point3f* points, float degrees, int side) {
  std::vector<cv::Point2f> p(kOutputPointCount);
  for (int k = 0; k < kOutputPointCount; ++k) p[k] = {points[k].x, points[k].y};
  rotatePoints(p.data(), kOutputPointCount, side, side, degrees);
  std::vector<cv::Point3f> out(kOutputPointCount);
  for (int k = 0; k < kOutputPointCount; ++k) out[k] = {p[k].x, p[k].y, points[k].z};
  return out;
}

}  // namespace vistrel
