// The per-frame tracking result inside the library.
#pragma once

#include <cstdint>

#include <opencv2/core/types.hpp>

#include "vistrel/vistrel.h"

namespace vistrel {

constexpr int kFacePointCount = VISTREL_POINT_COUNT;

// Filled by the tracking step on the processing thread, published whole to the output thread.
// Fields a step does not write keep the values of an earlier frame.
struct FaceResult {
  bool hasFace = false;
  int faceLeft = 0;
  int faceTop = 0;
  int faceRight = 0;   // exclusive: left + box width
  int faceBottom = 0;  // exclusive: top + box height
  cv::Point3f points[kFacePointCount] = {};
  int imageWidth = 0;
  int imageHeight = 0;
  bool updated = false;
  // When the frame this result belongs to entered the camera sink (steady clock, nanoseconds).
  std::int64_t frameArrivalNs = 0;
};

}  // namespace vistrel
