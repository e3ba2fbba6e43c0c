#include "inference/face_detector.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>

#include <opencv2/imgproc.hpp>

#include "diagnostics/diagnostic.h"
#include "geometry/portable_math.h"
#include "inference/square_box.h"
#include "models/embedded_models.h"

namespace vistrel {

namespace {

float clamp01(float v) {
  return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Area with the inclusive-pixel convention: a box from x1 to x2 covers x2 - x1 + 1 columns.
float area(const FaceCandidate& c) {
  return (c.x2 - c.x1 + 1) * (c.y2 - c.y1 + 1);
}

}  // namespace

FaceDetector::FaceDetector(int threads, float scoreThreshold, float iouThreshold)
    : threads_(threads), scoreThreshold_(scoreThreshold), iouThreshold_(iouThreshold) {
  generatePriors();
  EmbeddedModel model = detectorModel();
  runner_.init(model.data, model.size, threads_);
}

FaceDetector::~FaceDetector() {
  runner_.release();
}

bool FaceDetector::ready() const {
  return runner_.loaded();
}

// One prior per anchor size and feature-map cell, in the order of the network's output rows:
// level, row, column, anchor size.
void FaceDetector::generatePriors() {
  static const std::vector<std::vector<float>> kMinBoxes = {
      {10.0f, 16.0f, 24.0f}, {32.0f, 48.0f}, {64.0f, 96.0f}, {128.0f, 192.0f, 256.0f}};
  static const float kStrides[4] = {8.0f, 16.0f, 32.0f, 64.0f};
  const float inputSize[2] = {static_cast<float>(kInputWidth), static_cast<float>(kInputHeight)};

  priors_.clear();
  for (int level = 0; level < 4; ++level) {
    const float mapWidth = std::ceil(inputSize[0] / kStrides[level]);
    const float mapHeight = std::ceil(inputSize[1] / kStrides[level]);
    const float scaleW = inputSize[0] / kStrides[level];
    const float scaleH = inputSize[1] / kStrides[level];
    for (int j = 0; mapHeight > static_cast<float>(j); ++j) {
      for (int i = 0; mapWidth > static_cast<float>(i); ++i) {
        const float cx = (static_cast<float>(i) + 0.5f) / scaleW;
        const float cy = (static_cast<float>(j) + 0.5f) / scaleH;
        for (float k : kMinBoxes[level])
          priors_.emplace_back(clamp01(cx), clamp01(cy), clamp01(k / inputSize[0]),
                               clamp01(k / inputSize[1]));
      }
    }
  }
  priorCount_ = static_cast<int>(priors_.size());
}

void FaceDetector::detect(const cv::Mat& frame, std::vector<FaceBox>& boxes, float scale,
                          float verticalShift) {
  merged_.clear();
  infer(frame, merged_);
  boxes.clear();
  for (const FaceCandidate& candidate : merged_)
    boxes.push_back(squareBox(candidate, scale, verticalShift));
}

int FaceDetector::infer(const cv::Mat& frame, std::vector<FaceCandidate>& candidates) {
  if (frame.empty()) {
    std::cout << "image is empty ,please check!" << std::endl;
    return -1;
  }
  imageWidth_ = frame.cols;
  imageHeight_ = frame.rows;
  decoded_.clear();
  try {
    cv::resize(frame, resized_, cv::Size(kInputWidth, kInputHeight));
  } catch (const std::exception& error) {
    vistrel::diagnostic(vistrel::DiagnosticLevel::error, "detector",
                        std::string("cannot resize the frame: ") + error.what());
    candidates.clear();
    return -1;
  }
  // A frame the network cannot take or a failed run gives no faces rather than stale ones.
  if (!runner_.setImageInput("input", resized_, mean_, divisor_, inputShape_, kLayoutNCHW) ||
      runner_.run() != 0) {
    candidates.clear();
    return -1;
  }
  decode(decoded_, runner_.getOutput("scores"), runner_.getOutput("boxes"));
  nms(decoded_, candidates, Suppression::blending);
  return 0;
}

void FaceDetector::decode(std::vector<FaceCandidate>& candidates, const std::vector<float>& scores,
                          const std::vector<float>& boxes) const {
  const size_t priors = static_cast<size_t>(priorCount_);
  if (scores.size() != 2 * priors || boxes.size() != 4 * priors) {
    vistrel::diagnostic(vistrel::DiagnosticLevel::error, "detector",
                        "the network gave " + std::to_string(scores.size()) + " scores and " +
                            std::to_string(boxes.size()) + " box values, expected " +
                            std::to_string(2 * priors) + " and " + std::to_string(4 * priors));
    return;
  }
  const float width = static_cast<float>(imageWidth_);
  const float height = static_cast<float>(imageHeight_);
  for (size_t i = 0; i < priors; ++i) {
    const float score = scores[2 * i + 1];  // [2i] is the background
    if (!(score > scoreThreshold_)) continue;
    const cv::Vec4f& prior = priors_[i];
    const float* b = &boxes[4 * i];
    const float cx = centerVariance_ * b[0] * prior[2] + prior[0];
    const float cy = centerVariance_ * b[1] * prior[3] + prior[1];
    const float w = portable::expf(sizeVariance_ * b[2]) * prior[2];
    const float h = portable::expf(sizeVariance_ * b[3]) * prior[3];
    FaceCandidate c;
    c.x1 = width * clamp01(cx - 0.5f * w);
    c.y1 = height * clamp01(cy - 0.5f * h);
    c.x2 = width * clamp01(cx + 0.5f * w);
    c.y2 = height * clamp01(cy + 0.5f * h);
    c.score = clamp01(score);
    candidates.push_back(c);
  }
}

void FaceDetector::nms(std::vector<FaceCandidate>& candidates, std::vector<FaceCandidate>& result,
                       Suppression type) const {
  result.clear();
  if (type != Suppression::hard && type != Suppression::blending) {
    // Reported, and nothing is kept: a library must not end its host's process.
    std::cout << "wrong type of nms." << std::flush;
    return;
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const FaceCandidate& a, const FaceCandidate& b) { return a.score > b.score; });
  taken_.assign(candidates.size(), 0);
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (taken_[i]) continue;
    const FaceCandidate& first = candidates[i];
    taken_[i] = 1;
    cluster_.assign(1, i);
    const float firstArea = area(first);
    // Membership is decided against the cluster's first (best) candidate only.
    for (size_t j = i + 1; j < candidates.size(); ++j) {
      if (taken_[j]) continue;
      const FaceCandidate& other = candidates[j];
      const float innerW = std::min(first.x2, other.x2) - std::max(first.x1, other.x1) + 1;
      const float innerH = std::min(first.y2, other.y2) - std::max(first.y1, other.y1) + 1;
      if (innerW <= 0 || innerH <= 0) continue;
      const float inner = innerW * innerH;
      const float iou = inner / (firstArea + area(other) - inner);
      if (iou > iouThreshold_) {
        taken_[j] = 1;
        cluster_.push_back(j);
      }
    }
    if (type == Suppression::hard) {
      result.push_back(first);
      continue;
    }
    float total = 0.0f;
    for (size_t k : cluster_) total += portable::expf(candidates[k].score);
    FaceCandidate blended;
    for (size_t k : cluster_) {
      const FaceCandidate& c = candidates[k];
      const float weight = portable::expf(c.score) / total;
      blended.x1 += weight * c.x1;
      blended.y1 += weight * c.y1;
      blended.x2 += weight * c.x2;
      blended.y2 += weight * c.y2;
      blended.score += weight * c.score;
    }
    result.push_back(blended);
  }
}

}  // namespace vistrel
