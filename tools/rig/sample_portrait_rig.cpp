// The rig on the library's own sample portrait, its mesh read by the library's own networks.
#include <opencv2/imgproc.hpp>

#include "geometry/mesh_points.h"
#include "rig/expression_rig.h"
#include "sample/portrait.h"
#include "sample/sample_clip.h"
#include "tracking/face_tracker.h"

namespace vistrel::rig {

std::optional<ExpressionRig> ExpressionRig::ofSamplePortrait(std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error != nullptr) *error = why;
    return std::nullopt;
  };
  const cv::Mat portrait = readPortrait(defaultSamplePortrait());
  if (portrait.empty()) return fail("cannot read " + defaultSamplePortrait());
  FaceTracker tracker;
  if (!tracker.createNetworks(1)) return fail("the networks cannot be loaded");
  cv::Mat rgb;
  cv::cvtColor(portrait, rgb, cv::COLOR_BGR2RGB);
  FaceResult result;
  // A few frames, so that the crop is turned by the face's own roll, as in a session.
  for (int i = 0; i < 4; ++i) tracker.track(rgb, result);
  if (!tracker.hasMesh()) return fail("no face found on the sample portrait");
  std::vector<cv::Point2f> mesh;
  for (int i = 0; i < kMeshWithIrisCount; ++i)
    mesh.emplace_back(tracker.mesh()[i].x, tracker.mesh()[i].y);
  std::optional<ExpressionRig> rig = create(portrait, mesh);
  if (!rig) return fail("the portrait's mesh leaves the picture");
  return rig;
}

}  // namespace vistrel::rig
