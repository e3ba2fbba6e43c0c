// Encodes one AvatarFrame as one OSC bundle of VMC messages, through oscpack:
//   /VMC/Ext/OK      i i i i  loaded 1, calibration state 3 (calibrated), calibration mode 0
//                             (normal), tracking status 1 with a face and 0 without
//   /VMC/Ext/T       f        seconds since the session's first result
//   /VMC/Ext/Root/Pos s f*7   "root" at the origin, unturned
//   /VMC/Ext/Bone/Pos s f*7   each bone: name, position x y z, rotation x y z w
//   /VMC/Ext/Blend/Val s f    each clip
//   /VMC/Ext/Blend/Apply      after the clips, so the receiver applies them together
// Without a face only OK and T are sent.
#pragma once

#include <cstddef>
#include <vector>

#include "vmc/avatar_frame.h"

namespace vistrel {

class VmcBundleWriter {
 public:
  // Room for the presets, the 25 perfect-sync clips and two bones, with space to spare.
  static constexpr size_t kCapacity = 4096;

  VmcBundleWriter() : buffer_(kCapacity) {}

  // The bundle's bytes stay valid until the next call; size 0 if it did not fit.
  size_t write(const AvatarFrame& frame);
  const char* data() const { return buffer_.data(); }

 private:
  std::vector<char> buffer_;
};

}  // namespace vistrel
