// The decisions of the per-frame tracking step, as plain functions.
#pragma once

#include <vector>

#include <opencv2/core/types.hpp>

#include "geometry/face_box.h"

namespace vistrel {

// The box to follow among the detector's boxes (at least one, best first). With no face followed
// yet (lastDetection.width == 0) the widest strong box inside the image wins; otherwise the box
// scoring at least 0.7 that overlaps lastDetection most.
cv::Rect chooseFace(const std::vector<FaceBox>& boxes, const cv::Rect& lastDetection,
                    int imageWidth, int imageHeight);

// The boxes to try, in this order, when the landmark stage rejects `chosen` while a face is being
// acquired: the other boxes scoring at least minScore, best first (the earlier box at equal
// score), at most maxCount of them. A box equal to `chosen` would give the same crop and is left
// out.
std::vector<cv::Rect> fallbackCandidates(const std::vector<FaceBox>& boxes, const cv::Rect& chosen,
                                         float minScore, int maxCount);

// Whether a face measured at measuredRoll degrees on a crop turned by cropRoll still leans in
// that crop by more than threshold degrees, so that a crop turned by measuredRoll shows it
// more upright to the landmark stage.
bool leansInCrop(float measuredRoll, float cropRoll, float threshold);

// The reported face box stays put while the new one overlaps it by more than 0.9.
cv::Rect holdReportedBox(const cv::Rect& reported, const cv::Rect& box);

// A roll beyond +-90 degrees is no head roll of a face seen from the front: it resets to 0.
float limitRoll(float roll);

}  // namespace vistrel
