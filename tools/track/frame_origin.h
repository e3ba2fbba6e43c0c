// Where a frame vistrel-track tracks comes from, as its JSON line names it.
#pragma once

#include <string>

namespace vistrel {

// An image file's path, or the time of a video frame (and of a sample-clip frame, played at 30
// frames a second).
struct FrameOrigin {
  std::string file;  // images: the path as given
  double time = -1;  // videos and the sample clip: seconds from the start; -1 for images
};

}  // namespace vistrel
