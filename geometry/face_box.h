// One detected face.
#pragma once

namespace vistrel {

// A square box in frame pixels with its score. The first four fields match cv::Rect's, which is
// what lets boxIoU take either.
struct FaceBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  float score = 0.0f;
};

}  // namespace vistrel
