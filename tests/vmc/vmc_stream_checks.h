// Checks a stream of VMC frames as a receiver got it (see osc_dump.h) against what
// vistrel-vmc promises: addresses and type tags, the order in each frame, the calibration and
// tracking states, bones at fixed local positions, unit quaternions,
// clip values in 0..1, the bundle rate and, on the sample clip, a head roll that follows the
// clip's known turn. Shared by the Linux test and the check of the Windows program's stream.
#pragma once

#include <string>
#include <vector>

#include "vmc/osc_dump.h"

namespace vistrel {

struct VmcStreamExpectation {
  std::vector<std::string> blends = {"Blink_L", "Blink_R", "A",        "I",        "U",
                                     "E",       "O",       "Joy",      "Angry",    "Sorrow",
                                     "Fun",     "LookUp",  "LookDown", "LookLeft", "LookRight"};
  std::vector<std::string> bones = {"Head"};
  bool mirror = true;
  bool move = false;   // the root moves; otherwise it stays at the origin
  double minRate = 0;  // bundles per second the receiver saw, first to last
  double maxRate = 1e9;
  int minBundles = 1;
  // The sample clip's roll per frame (degrees, positive counter-clockwise on the camera's own
  // screen) and its frame rate; empty: the roll is not checked.
  std::vector<double> clipRoll;
  double clipFps = 30;
  double rollTolerance = 3;
};

struct VmcCheck {
  std::string name;
  bool ok = false;
  std::string detail;  // the numbers, or what was wrong first
};

std::vector<VmcCheck> checkVmcStream(const std::vector<OscBundle>& bundles,
                                     const VmcStreamExpectation& expected);

// How a session's stream begins: the status alone, at once (T near 0, before the first
// result), then the faces, calibrating (2) and, once the library has learnt the neutral,
// calibrated (3), never calibrating again unasked.
std::vector<VmcCheck> checkVmcStart(const std::vector<OscBundle>& frames);

// The datagrams as a receiver that sees them (osc-min) got them: none above `maxSize` bytes,
// each frame opening a datagram of its own, and Blend/Apply the last message of its frame's
// last datagram, after every Blend/Val of that frame.
std::vector<VmcCheck> checkVmcDatagrams(const std::vector<OscBundle>& frames,
                                        const std::vector<OscDatagram>& datagrams, size_t maxSize);

// The head roll of a Unity quaternion: the crown's lean in the screen plane, degrees, positive
// when it leans toward Unity +x (screen left as the receiver's camera sees the avatar).
double unityRollDegrees(float x, float y, float z, float w);

}  // namespace vistrel
