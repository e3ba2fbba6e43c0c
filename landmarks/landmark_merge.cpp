#include "geometry/face_geometry.h"
#include "landmarks/landmark_model.h"

namespace vistrel {

// The merge and layout steps, kept apart from the runner so that they can be checked on
// made-up outputs.

namespace {

bool hasAtLeast(const std::vector<float>* output, size_t count) {
  return output != nullptr && output->size() >= count;
}

// Moves refined (x, y) pairs onto their dense points; z keeps the mesh depth.
void placeRefinement(const float* xy, const int* map, int count, float sx, float sy,
                     DenseLandmarks& dense) {
  for (int k = 0; k < count; ++k) {
    cv::Point3f& p = dense.points[map[k]];
    p.x = sx * xy[2 * k];
    p.y = sy * xy[2 * k + 1];
  }
}

float meanDepth(const DenseLandmarks& dense, const int* ring) {
  float sum = 0.0f;
  for (int k = 0; k < kDepthRingCount; ++k) sum += dense.points[ring[k]].z;
  return 0.0625f * sum;
}

void placeIris(const float* xy, int first, float sx, float sy, float z, DenseLandmarks& dense) {
  for (int k = 0; k < kIrisPointCount; ++k) {
    dense.points[first + k] = cv::Point3f(sx * xy[2 * k], sy * xy[2 * k + 1], z);
  }
}

}  // namespace

bool LandmarkModel::decode(const LandmarkOutputs& outputs, float sx, float sy,
                           DenseLandmarks& dense, float& score) {
  score = 0.0f;
  if (!hasAtLeast(outputs.faceFlag, 1) || !hasAtLeast(outputs.mesh, 3 * kMeshPointCount) ||
      !hasAtLeast(outputs.lips, 2 * kLipsPointCount) ||
      !hasAtLeast(outputs.leftEye, 2 * kEyePointCount) ||
      !hasAtLeast(outputs.rightEye, 2 * kEyePointCount) ||
      !hasAtLeast(outputs.leftIris, 2 * kIrisPointCount) ||
      !hasAtLeast(outputs.rightIris, 2 * kIrisPointCount)) {
    return false;
  }
  // Depth follows the larger stretch, so that it stays on the scale of the wider side.
  const float sz = sy > sx ? sy : sx;
  score = sigmoid((*outputs.faceFlag)[0]);

  const float* mesh = outputs.mesh->data();
  for (int p = 0; p < kMeshPointCount; ++p) {
    dense.points[p] = cv::Point3f(sx * mesh[3 * p], sy * mesh[3 * p + 1], sz * mesh[3 * p + 2]);
  }
  // The iris depths come from the mesh depths, before any refinement is placed.
  const float leftIrisDepth = meanDepth(dense, kLeftEyeDepthRing);
  const float rightIrisDepth = meanDepth(dense, kRightEyeDepthRing);

  placeRefinement(outputs.lips->data(), kLipsMap, kLipsPointCount, sx, sy, dense);
  placeRefinement(outputs.leftEye->data(), kLeftEyeMap, kEyePointCount, sx, sy, dense);
  placeRefinement(outputs.rightEye->data(), kRightEyeMap, kEyePointCount, sx, sy, dense);
  placeIris(outputs.leftIris->data(), kLeftIrisFirst, sx, sy, leftIrisDepth, dense);
  placeIris(outputs.rightIris->data(), kRightIrisFirst, sx, sy, rightIrisDepth, dense);
  return true;
}

void LandmarkModel::toLayout(const DenseLandmarks& dense, cv::Point3f* landmarks) {
  for (int k = 0; k < kOutputPointCount; ++k) {
    const LayoutEntry& entry = kOutputLayout[k];
    const cv::Point3f& a = dense.points[entry.first];
    if (entry.second == kNoSecond) {
      landmarks[k] = a;
      continue;
    }
    const cv::Point3f& b = dense.points[entry.second];
    const float w = entry.weight;
    const float keep = 1.0f - w;
    landmarks[k] = cv::Point3f(keep * a.x + w * b.x, keep * a.y + w * b.y, keep * a.z + w * b.z);
  }
}

}  // namespace vistrel
