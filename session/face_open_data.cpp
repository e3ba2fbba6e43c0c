#include "session/face_open_data.h"

#include <cstring>

namespace vistrel {

void fillFaceOpenData(const FaceResult& result, FaceOpenData& data) {
  std::memset(&data, 0, sizeof data);
  data.hasFace = result.hasFace ? 1 : 0;
  const cv::Point3f& centre = result.points[VISTREL_CENTRE_POINT];
  const float dx = static_cast<float>(result.imageWidth) * 0.5f - centre.x;
  const float dy = static_cast<float>(result.imageHeight) * 0.5f - centre.y;
  for (int k = 0; k < kFacePointCount; ++k) {
    data.points[k].x = result.points[k].x + dx;
    data.points[k].y = result.points[k].y + dy;
    data.points[k].z = result.points[k].z;
  }
  data.imageWidth = result.imageWidth;
  data.imageHeight = result.imageHeight;
  data.updated = result.updated ? 1 : 0;
}

}  // namespace vistrel
