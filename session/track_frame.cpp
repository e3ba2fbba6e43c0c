#include "session/track_frame.h"

#include "geometry/face_geometry.h"
#include "session/face_cap_manager.h"

namespace {

constexpr float kDetectScale = 1.1f;
constexpr float kBoxHoldOverlap = 0.85f;
constexpr float kRollThreshold = 1.0f;
constexpr float kFaceBoxScale = 1.3f;
constexpr float kReportedBoxHold = 0.9f;
constexpr int kLeftInnerEyeCorner = 39;
constexpr int kRightInnerEyeCorner = 42;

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

cv::Rect holdReportedBox(const cv::Rect& reported, const cv::Rect& box) {
  return boxIoU(reported, box) > kReportedBoxHold ? reported : box;
}

float limitRoll(float roll) {
  return (roll < -90.0f || roll > 90.0f) ? 0.0f : roll;
}

int FaceCapManager::trackFrame(const cv::Mat& image, FaceResult& result) {
  result.imageWidth = image.cols;
  result.imageHeight = image.rows;
  if (!detector_ || !landmarker_) {
    result.hasFace = false;
    return -2;
  }

  std::vector<FaceBox> boxes;
  detector_->detect(image, boxes, kDetectScale, 0.0f);
  if (boxes.empty()) {
    result.hasFace = false;
    roll_ = 0.0f;
    return -2;
  }
  result.hasFace = true;

  cv::Rect chosen = chooseFace(boxes, lastDetection_, image.cols, image.rows);
  lastDetection_ = chosen;
  filter_.smoothBox(chosen, kBoxHoldOverlap);

  cv::Mat crop;
  bool rotated = false;
  alignedCrop(image, crop, chosen, -roll_, kRollThreshold, rotated);
  if (!rotated) roll_ = 0.0f;

  landmarker_->run(crop, result.points, result, landmarkThreshold_);
  if (!result.hasFace) {
    roll_ = 0.0f;
    return -2;
  }

  cv::Point2f p[kFacePointCount];
  for (int k = 0; k < kFacePointCount; ++k)
    p[k] = cv::Point2f(result.points[k].x, result.points[k].y);
  rotatePoints(p, kFacePointCount, crop.cols, crop.rows, roll_);
  filter_.smoothPoints(p, kFacePointCount);
  for (int k = 0; k < kFacePointCount; ++k) {
    result.points[k].x = static_cast<float>(chosen.x) + p[k].x;
    result.points[k].y = static_cast<float>(chosen.y) + p[k].y;
  }

  const cv::Rect box =
      holdReportedBox(reportedBox_, boxFromPoints(result.points, kFacePointCount, kFaceBoxScale));
  reportedBox_ = box;
  result.faceLeft = box.x;
  result.faceTop = box.y;
  result.faceRight = box.x + box.width;
  result.faceBottom = box.y + box.height;

  roll_ = limitRoll(rollAngle(p[kLeftInnerEyeCorner], p[kRightInnerEyeCorner]));
  result.updated = true;
  return 0;
}

void FaceCapManager::resetFollowing() {
  roll_ = 0.0f;
  lastDetection_ = cv::Rect();
}
