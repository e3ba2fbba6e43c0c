// The face-mesh network with attention refinements, and the merge of its outputs.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "inference/model_runner.h"
#include "landmarks/landmark_layout.h"

namespace vistrel {

// The per-call working set: mesh points, then the left and right irises (x, y, z each), in
// crop pixels.
struct DenseLandmarks {
  cv::Point3f points[kMeshWithIrisCount];
};

// The seven network outputs of one run, flat. A null or short output means the run is unusable.
struct LandmarkOutputs {
  const std::vector<float>* faceFlag = nullptr;   // 1 logit
  const std::vector<float>* mesh = nullptr;       // 468 x (x, y, z)
  const std::vector<float>* lips = nullptr;       // 80 x (x, y)
  const std::vector<float>* leftEye = nullptr;    // 71 x (x, y)
  const std::vector<float>* rightEye = nullptr;   // 71 x (x, y)
  const std::vector<float>* leftIris = nullptr;   // 5 x (x, y)
  const std::vector<float>* rightIris = nullptr;  // 5 x (x, y)
};

class LandmarkModel {
 public:
  static constexpr int kInputSize = 192;

  explicit LandmarkModel(int threads);
  ~LandmarkModel();
  LandmarkModel(const LandmarkModel&) = delete;
  LandmarkModel& operator=(const LandmarkModel&) = delete;

  bool loaded() const { return runner_.loaded(); }

  // Fills dense (crop pixels) and the presence score (0-1); returns 0. When the crop is not an
  // 8-bit 3-channel image with pixels, the network is not loaded or fails, or an output is
  // shorter than the network's interface, the score is 0 and dense is left as it came (the
  // caller zero-fills it), so nothing stale or out of bounds is ever read.
  int infer(const cv::Mat& crop, DenseLandmarks& dense, float& score);

  // Merges the network outputs, given in the 192-unit input frame, into dense with the crop's
  // scale factors. False, with dense untouched and score 0, when an output is missing or short;
  // longer outputs are read up to their listed length only.
  static bool decode(const LandmarkOutputs& outputs, float sx, float sy, DenseLandmarks& dense,
                     float& score);

  // Writes the 70 output points from the dense set; no allocation.
  static void toLayout(const DenseLandmarks& dense, cv::Point3f* landmarks);

 private:
  ModelRunner runner_;
  const int threads_;
  const float inputMean_[3] = {0.0f, 0.0f, 0.0f};
  const float inputDivisor_[3] = {255.0f, 255.0f, 255.0f};
  const std::vector<int> inputShape_ = {1, kInputSize, kInputSize, 3};
  cv::Mat resized_;  // reused so that a frame allocates no image
};

}  // namespace vistrel
