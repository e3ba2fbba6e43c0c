// vistrel-track's outputs: one JSON line per frame and annotated pictures.
#pragma once

#include <string>

#include <opencv2/core/mat.hpp>

#include "track/tracking_run.h"

namespace vistrel {

// {"frame":0,"width":640,"height":480,"hasFace":true,"box":[l,t,r,b],"roll":-3.2,
//  "points":[[x,y,z],...],"ms":6.1,"pose":{...},"blendshapes":{...}}  (face_state_output.h);
// with --all-faces also "faces":[{"box":..,"roll":..,"points":..,"pose":..,"blendshapes":..},...]
// after them, one entry per face the landmark stage accepted, in the detector's order.
std::string frameJson(int index, const TrackedFrame& frame);

// The frame with the face box and the 70 points drawn (when a face was accepted), and those of
// every face measured on its own.
cv::Mat annotate(const cv::Mat& bgr, const TrackedFrame& frame);

}  // namespace vistrel
