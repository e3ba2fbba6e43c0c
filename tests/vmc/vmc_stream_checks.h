// Checks a stream of VMC bundles as a receiver got it (see osc_dump.h) against what
// vistrel-vmc promises: addresses and type tags, the order in each bundle, unit quaternions,
// clip values in 0..1, the bundle rate and, on the sample clip, a head roll that follows the
// clip's known turn. Shared by the Linux test and the check of the Windows program's stream.
#pragma once

#include <string>
#include <vector>

#include "vmc/osc_dump.h"

namespace vistrel {

struct VmcStreamExpectation {
  std::vector<std::string> blends = {"Blink_L", "Blink_R", "A", "I", "U", "E", "O"};
  std::vector<std::string> bones = {"Head"};
  bool mirror = true;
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

// The head roll of a Unity quaternion: the crown's lean in the screen plane, degrees, positive
// when it leans toward Unity +x (screen left as the receiver's camera sees the avatar).
double unityRollDegrees(float x, float y, float z, float w);

}  // namespace vistrel
