// The landmark stage: face presence and the 70 output points of an aligned face crop.
#pragma once

#include <memory>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

namespace vistrel {

class LandmarkModel;
struct DenseLandmarks;

// What the network says about the crop: its presence score (0-1) and whether that score is
// above the caller's threshold.
struct LandmarkPresence {
  bool present = false;
  float score = 0.0f;
};

class FaceLandmarker {
 public:
  explicit FaceLandmarker(int threads);
  ~FaceLandmarker();

  // Writes all 70 points of `landmarks` in crop pixels, accepted or not, and, when `dense` is
  // given, the whole dense set behind them (zero where the network gave nothing). Present when
  // the score is above presenceThreshold.
  LandmarkPresence run(const cv::Mat& crop, cv::Point3f* landmarks, float presenceThreshold,
                       DenseLandmarks* dense = nullptr);

  bool ready() const;  // the network loaded
  LandmarkModel& model() { return *model_; }

 private:
  std::unique_ptr<LandmarkModel> model_;
};

}  // namespace vistrel
