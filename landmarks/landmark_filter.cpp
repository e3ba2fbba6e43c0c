#include "landmarks/landmark_filter.h"

#include "geometry/face_geometry.h"

namespace vistrel {

void LandmarkFilter::smoothPoints(cv::Point2f* points, int count) {
  if (points == nullptr || count <= 0) return;
  const int channels = 2 * count;
  if (scratch_.size() < static_cast<size_t>(channels)) scratch_.resize(channels);
  float* values = scratch_.data();
  for (int i = 0; i < count; ++i) {
    values[2 * i] = points[i].x;
    values[2 * i + 1] = points[i].y;
  }
  stageA_.update(values, values, channels, settings_);
  stageB_.update(values, values, channels, settings_);
  for (int i = 0; i < count; ++i) points[i] = cv::Point2f(values[2 * i], values[2 * i + 1]);
}

float LandmarkFilter::smoothBox(cv::Rect& box, float threshold) {
  if (!hasStableBox_) {
    hasStableBox_ = true;
    stableBox_ = box;
  }
  const float overlap = boxIoU(stableBox_, box);
  if (overlap > threshold) box = stableBox_;
  stableBox_ = box;
  return overlap;
}

}  // namespace vistrel
