#include "tracking/track_frame.h"

#include <algorithm>
#include <cmath>

#include "geometry/face_geometry.h"

namespace vistrel {

namespace {

constexpr float kReportedBoxHold = 0.9f;

cv::Rect toRect(const FaceBox& box) {
  return cv::Rect(box.x, box.y, box.width, box.height);
}

}  // namespace

cv::Rect chooseFace(const std::vector<FaceBox>& boxes, const cv::Rect& lastDetection,
                    int imageWidth, int imageHeight) {
  const FaceBox* chosen = &boxes[0];
  if (boxes.size() < 2) return toRect(*chosen);

  if (lastDetection.width == 0) {
    // First face: the widest strong box close to the best score that lies inside the image
    // widened by a fifth of its own width.
    for (const FaceBox& b : boxes) {
      const int margin = static_cast<int>(static_cast<float>(b.width) * 0.2f);
      const bool strong = b.score >= 0.9f && boxes[0].score - b.score < 0.05f;
      const bool inside = b.x > -margin && b.y > -margin && b.x + b.width < imageWidth + margin &&
                          b.y + b.height < imageHeight + margin;
      if (strong && inside && b.width > chosen->width) chosen = &b;
    }
    return toRect(*chosen);
  }

  // Following: the box that overlaps the previous choice most.
  float best = boxIoU(toRect(boxes[0]), lastDetection);
  for (const FaceBox& b : boxes) {
    if (b.score < 0.7f) continue;
    const float overlap = boxIoU(toRect(b), lastDetection);
    if (overlap > best) {
      chosen = &b;
      best = overlap;
    }
  }
  return toRect(*chosen);
}

std::vector<cv::Rect> fallbackCandidates(const std::vector<FaceBox>& boxes, const cv::Rect& chosen,
                                         float minScore, int maxCount) {
  std::vector<const FaceBox*> strong;
  for (const FaceBox& b : boxes) {
    if (b.score >= minScore && toRect(b) != chosen) strong.push_back(&b);
  }
  std::stable_sort(strong.begin(), strong.end(),
                   [](const FaceBox* a, const FaceBox* b) { return a->score > b->score; });
  std::vector<cv::Rect> candidates;
  for (const FaceBox* b : strong) {
    if (static_cast<int>(candidates.size()) >= maxCount) break;
    candidates.push_back(toRect(*b));
  }
  return candidates;
}

bool leansInCrop(float measuredRoll, float cropRoll, float threshold) {
  return std::abs(measuredRoll - cropRoll) > threshold;
}

cv::Rect holdReportedBox(const cv::Rect& reported, const cv::Rect& box) {
  return boxIoU(reported, box) > kReportedBoxHold ? reported : box;
}

float limitRoll(float roll) {
  return (roll < -90.0f || roll > 90.0f) ? 0.0f : roll;
}

}  // namespace vistrel
