// The face-state part of vistrel-track's report on the sample clip: a pose plot and the
// coefficients of a still frame.
#pragma once

#include <string>
#include <vector>

#include "sample/sample_clip.h"
#include "vistrel/vistrel.h"

namespace vistrel {

// Writes `dir`/pose.png (yaw, pitch and roll over the clip, with the clip's true roll) and
// `dir`/face_state.txt (the last still frame's pose and coefficients, and the jitter of yaw and
// pitch over the still frames once the jump back to upright has settled), and prints the
// text. False when a file cannot be written.
bool writeFaceStateReport(const std::string& dir, const std::vector<SampleFrame>& clip,
                          const std::vector<VistrelFaceState>& states,
                          const std::vector<double>& trueRoll);

}  // namespace vistrel
