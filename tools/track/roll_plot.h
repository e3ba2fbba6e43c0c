// The report's roll plot over the sample clip.
#pragma once

#include <string>
#include <vector>

namespace vistrel {

// Measured (red) against true (blue) roll in degrees over the frames; frames without a face are
// left out of the measured line. False when the picture cannot be written.
bool writeRollPlot(const std::string& path, const std::vector<double>& trueRoll,
                   const std::vector<double>& measuredRoll, const std::vector<bool>& hasFace);

}  // namespace vistrel
