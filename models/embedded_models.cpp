#include "models/embedded_models.h"

namespace vistrel {

// Begin and end labels of the assembled model bytes (see model_blob.c.in).
extern "C" {
extern const unsigned char vistrel_detector_model_begin[];
extern const unsigned char vistrel_detector_model_end[];
#if VISTREL_HAVE_LANDMARK_MODEL
extern const unsigned char vistrel_landmark_model_begin[];
extern const unsigned char vistrel_landmark_model_end[];
#endif
}

EmbeddedModel detectorModel() {
  return {vistrel_detector_model_begin,
          static_cast<size_t>(vistrel_detector_model_end - vistrel_detector_model_begin)};
}

EmbeddedModel landmarkModel() {
#if VISTREL_HAVE_LANDMARK_MODEL
  return {vistrel_landmark_model_begin,
          static_cast<size_t>(vistrel_landmark_model_end - vistrel_landmark_model_begin)};
#else
  return {nullptr, 0};
#endif
}

}  // namespace vistrel
