// The face-state part of vistrel-track's report on the sample clip: a pose plot and the
// coefficients of a still frame.
#pragma once

#include <string>
#include <vector>

#include "face_state/head_rotation.h"
#include "sample/sample_clip.h"
#include "vistrel/vistrel.h"

namespace vistrel {

// Writes `dir`/pose.png (yaw, pitch and roll over the clip, with the true angles where they are
// known: `truth` holds one per frame, NaN where an angle is not known) and
// `dir`/face_state.txt (the last still frame's pose and coefficients, and the jitter of yaw and
// pitch over the still frames once the jump back to upright has settled), and prints the
// text. False when a file cannot be written.
bool writeFaceStateReport(const std::string& dir, const std::vector<SampleFrame>& clip,
                          const std::vector<VistrelFaceState>& states,
                          const std::vector<HeadAngles>& truth);

}  // namespace vistrel
