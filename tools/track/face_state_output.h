// vistrel-track's face state: head pose and expression coefficients of each tracked frame, and
// their part of the JSON line.
#pragma once

#include <optional>
#include <string>

#include <opencv2/core/types.hpp>

#include "face_state/face_state_estimator.h"
#include "vistrel/vistrel.h"

namespace vistrel {

// The face state of the tool's frames: they are the camera's own view (not mirrored), so "Left"
// and "Right" are the user's own sides and the pose's signs are those of the frames as given:
// positive yaw turns the nose toward the frame's right.
FaceStateOptions cameraViewFaceState();

// The face state of one face on its own, as of a first frame: no smoothing, the canonical
// neutral. The one place where the faces of --all-faces get their pose and coefficients.
class SingleFaceState {
 public:
  SingleFaceState();
  // mesh: kMeshWithIrisCount points in pixels of a width x height frame.
  VistrelFaceState of(const cv::Point3f* mesh, int width, int height);

 private:
  std::optional<FaceStateEstimator> estimator_;
};

// ,"pose":{"yaw":..,"pitch":..,"roll":..,"quaternion":[x,y,z,w],"translation":[x,y,z],
//  "fit":..},"blendshapes":{"eyeBlinkLeft":..,...}  (zeros without a face)
std::string faceStateJson(const VistrelFaceState& state);

}  // namespace vistrel
