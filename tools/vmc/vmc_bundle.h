// Encodes one AvatarFrame as VMC messages in OSC bundles, through oscpack:
//   /VMC/Ext/OK      i i i i  loaded 1, calibration state (0 uncalibrated, 2 calibrating,
//                             3 calibrated), calibration mode 0 (normal), tracking status 1
//                             with a face and 0 without
//   /VMC/Ext/T       f        seconds since the program started sending
//   /VMC/Ext/Root/Pos s f*7   "root": position x y z, rotation x y z w
//   /VMC/Ext/Bone/Pos s f*7   each bone: name, local position, local rotation
//   /VMC/Ext/Blend/Val s f    each clip
//   /VMC/Ext/Blend/Apply      after the clips, so the receiver applies them together
// Without a pose only OK and T are sent. The messages go in this order into as few bundles as
// hold them with no datagram above kMaxDatagram bytes, so nothing is IP-fragmented on a LAN;
// Apply is therefore the last message of the last bundle.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "vmc/avatar_frame.h"

namespace vistrel {

class VmcBundleWriter {
 public:
  // Below Ethernet's 1,472-byte UDP payload with room for IP options and tunnels.
  static constexpr size_t kMaxDatagram = 1400;

  // The bundles stay valid until the next call; none when a single message could not fit.
  const std::vector<std::string>& write(const AvatarFrame& frame);
  const std::vector<std::string>& bundles() const { return bundles_; }

 private:
  void add(const char* message, size_t size);

  std::vector<char> scratch_ = std::vector<char>(kMaxDatagram);
  std::vector<std::string> bundles_;
};

}  // namespace vistrel
