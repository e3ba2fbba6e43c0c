// Image and video files as a camera. The shared library cannot be handed frames, so files run
// on the statically linked copy of the library with a simulated camera that plays them once, at
// the opened mode's frame rate, through the same capture path as a real camera. (The loaded
// shared library and this copy never run in the same invocation.)
#pragma once

#include <string>
#include <vector>

#include "vmc/vistrel_api.h"

namespace vistrel {

class FileCamera {
 public:
  // Checks every file first; false with `error` naming the file. On success camera 0 of the
  // linked library plays them.
  static bool install(const std::vector<std::string>& files, std::string& error, int& frameCount);
  // The statically linked copy's functions.
  static VistrelApi linkedApi();
};

}  // namespace vistrel
