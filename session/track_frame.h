// The decisions of the per-frame tracking step, as plain functions.
#pragma once

#include <vector>

#include <opencv2/core/types.hpp>

#include "geometry/face_box.h"

// The box to follow among the detector's boxes (at least one, best first). With no face followed
// yet (lastDetection.width == 0) the widest strong box inside the image wins; otherwise the box
// scoring at least 0.7 that overlaps lastDetection most.
cv::Rect chooseFace(const std::vector<FaceBox>& boxes, const cv::Rect& lastDetection,
                    int imageWidth, int imageHeight);

// The reported face box stays put while the new one overlaps it by more than 0.9.
cv::Rect holdReportedBox(const cv::Rect& reported, const cv::Rect& box);

// A roll beyond +-90 degrees is no head roll of a face seen from the front: it resets to 0.
float limitRoll(float roll);
