// How well measured head angles follow the known turns of the head clip.
#pragma once

#include <vector>

#include "sample/head_renderer.h"

namespace vistrel {

struct AngleError {
  double mean = 0;   // mean |measured - true|, degrees
  double max = 0;    // largest |measured - true|
  double slope = 0;  // least-squares slope of measured against true (1 reads turns in full)
};

struct HeadReport {
  int frames = 0;
  int framesWithFace = 0;
  AngleError yaw;
  AngleError pitch;
  AngleError roll;  // the clip does not roll: roll read here is leak from yaw and pitch
};

// measured[i] and hasFace[i] belong to turns[i]; frames without a face count only in frames.
HeadReport evaluateHeadTurns(const std::vector<HeadTurn>& turns,
                             const std::vector<HeadAngles>& measured,
                             const std::vector<bool>& hasFace);

}  // namespace vistrel
