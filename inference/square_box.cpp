#include "inference/square_box.h"

namespace vistrel {

FaceBox squareBox(const FaceCandidate& c, float scale, float verticalShift) {
  const float w = c.x2 - c.x1 + 1;
  const float h = c.y2 - c.y1 + 1;
  const float longer = h > w ? h : w;
  const int side = static_cast<int>(scale * longer);
  const int half = side / 2;
  FaceBox box;
  box.x = static_cast<int>(c.x1 + 0.5f * w) - half;
  box.y = static_cast<int>(c.y1 + 0.5f * h) + static_cast<int>(side * verticalShift) - half;
  box.width = side;
  box.height = side;
  box.score = c.score;
  return box;
}

}  // namespace vistrel
