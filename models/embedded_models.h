// The networks built into the library as constant bytes.
#pragma once

#include <cstddef>

namespace vistrel {

struct EmbeddedModel {
  const unsigned char* data;
  size_t size;
};

// The face detector (ONNX, input "input" [1,3,240,320]; outputs "scores", "boxes").
EmbeddedModel detectorModel();

// The face-mesh landmark network (ONNX); {nullptr, 0} in a build made without it.
EmbeddedModel landmarkModel();

}  // namespace vistrel
