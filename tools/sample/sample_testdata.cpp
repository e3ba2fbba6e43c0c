// The portrait's path in the source tree, for the tests and benchmarks only: no installed
// program links this file, so none of them names the source tree.
#include "sample/sample_clip.h"

namespace vistrel {

std::string defaultSamplePortrait() {
  return std::string(VISTREL_TESTDATA_DIR) + "/astronaut.png";
}

}  // namespace vistrel
