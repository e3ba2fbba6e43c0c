// Finds faces with the embedded SSD-style detector network.
#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

#include "geometry/face_box.h"
#include "inference/model_runner.h"

namespace vistrel {

// A candidate box inside the detector: corners in frame pixels, fractional.
struct FaceCandidate {
  float x1 = 0.0f;
  float y1 = 0.0f;
  float x2 = 0.0f;
  float y2 = 0.0f;
  float score = 0.0f;
};

// How overlapping candidates become one box: the best of them (hard), or their average
// weighted by exp(score) (blending, what detect() uses).
enum class Suppression : int { hard = 1, blending = 2 };

class FaceDetector {
 public:
  FaceDetector(int threads, float scoreThreshold, float iouThreshold);
  ~FaceDetector();

  // Square boxes, side = scale x the candidate's longer side, centred on it and moved down by
  // verticalShift x side; ordered by descending best score of their clusters. None for an
  // empty frame.
  void detect(const cv::Mat& frame, std::vector<FaceBox>& boxes, float scale, float verticalShift);

  // Candidates after blending suppression; -1 for an empty frame.
  int infer(const cv::Mat& frame, std::vector<FaceCandidate>& candidates);
  void decode(std::vector<FaceCandidate>& candidates, const std::vector<float>& scores,
              const std::vector<float>& boxes) const;
  // Sorts the candidates by score and keeps one box per cluster (suppression `type`); nothing,
  // and a message on standard output, for a value outside Suppression.
  void nms(std::vector<FaceCandidate>& candidates, std::vector<FaceCandidate>& result,
           Suppression type) const;

  bool ready() const;  // the network loaded
  const std::vector<cv::Vec4f>& priors() const { return priors_; }
  ModelRunner& runner() { return runner_; }

 private:
  static constexpr int kInputWidth = 320;
  static constexpr int kInputHeight = 240;

  void generatePriors();

  ModelRunner runner_;
  int threads_ = 1;
  int imageWidth_ = 0;  // of the latest frame
  int imageHeight_ = 0;
  int priorCount_ = 0;
  float scoreThreshold_;
  float iouThreshold_;
  float mean_[3] = {127.0f, 127.0f, 127.0f};
  float divisor_[3] = {128.0f, 128.0f, 128.0f};
  const std::vector<int> inputShape_ = {1, 3, kInputHeight, kInputWidth};
  float centerVariance_ = 0.1f;
  float sizeVariance_ = 0.2f;
  std::vector<cv::Vec4f> priors_;  // centre x, centre y, width, height; all in [0, 1]
  // Working storage kept between frames, so that the frame-sized buffers are allocated once.
  cv::Mat resized_;
  std::vector<FaceCandidate> decoded_;
  std::vector<FaceCandidate> merged_;
  // nms's scratch (which candidates are taken, the current cluster), kept for the same reason.
  mutable std::vector<char> taken_;
  mutable std::vector<size_t> cluster_;
};

}  // namespace vistrel
