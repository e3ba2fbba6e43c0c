// Where a tracking session's results go.
#pragma once

#include "tracking/face_result.h"
#include "vistrel/vistrel.h"

namespace vistrel {

// The session calls these on its own threads: onImage on the processing thread, the others on
// the output thread, one call at a time per thread. Each call carries its receiver, so no result
// needs a global to find its way. The data passed is valid only during the call.
class SessionOutput {
 public:
  virtual ~SessionOutput() = default;
  // False lets the processing thread skip drawing, resizing and copying the image.
  virtual bool wantsImages() const { return true; }
  // The processed image (the face box drawn on it) with the result it shows.
  virtual void onImage(const FaceResult& /*result*/, const unsigned char* /*image*/, int /*width*/,
                       int /*height*/, int /*channels*/) {}
  // About every 16 ms from the first frame on: the record, then the face state of the same result.
  virtual void onFaceData(const FaceOpenData& /*data*/) {}
  virtual void onFaceState(const VistrelFaceState& /*state*/) {}
  // For each record that carries a new result: how long ago that result's frame entered the
  // camera sink (milliseconds). For measurements.
  virtual void onLatency(double /*milliseconds*/) {}
};

}  // namespace vistrel
