// Single-frame readings of the face state for the tests on real faces: the landmark network on
// a picture (the expression rig's frames, the sample portrait), or a peer's landmarks.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "face_state/expression_measures.h"
#include "face_state/face_state_estimator.h"
#include "tracking/face_tracker.h"

namespace vistrel::readings {

// The measures and the unsmoothed first-frame state of one mesh (pixels of a width x height
// image), as a fresh session reads it: against the prior only.
struct Reading {
  ExpressionMeasures measures;
  VistrelFaceState state{};
};
Reading readMesh(const std::vector<cv::Point3f>& mesh, int width, int height, bool mirrored);

// The landmark network's mesh of a BGR picture, found as a session finds it (a few frames, so
// the crop turns with the face's roll); empty when there is no face.
std::vector<cv::Point3f> meshOf(FaceTracker& tracker, const cv::Mat& bgr);

// A peer's 478 normalized landmarks (a MediaPipe NormalizedLandmarkList in text form) in
// pixels of a width x height image; empty when the file cannot be read.
std::vector<cv::Point3f> readPeerLandmarks(const std::string& path, int width, int height);
// A peer's scores by ARKit name (a ClassificationList in text form).
std::vector<std::pair<std::string, float>> readPeerScores(const std::string& path);

}  // namespace vistrel::readings
