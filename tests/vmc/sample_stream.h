// What a stream of vistrel-vmc --sample must look like at a receiver, shared by the Linux test
// and the check of the Windows program's stream.
#pragma once

#include <string>
#include <vector>

#include "vmc/vmc_stream_checks.h"

namespace vistrel {

// The sample camera plays the clip at 30 frames a second (mode 0); most frames give a result,
// though a loaded machine may skip some.
constexpr double kSampleFps = 30;

// The expectation for the default options: presets, the Head bone, mirrored, the clip's roll.
// False when the clip's portrait cannot be read.
bool sampleStreamExpectation(VmcStreamExpectation& expected, double seconds);

// The datagram size every receiver must be able to take whole.
constexpr size_t kMaxDatagram = 1400;

// The expectation's bones and clips for --perfect-sync --neck: Neck and Head, the presets and
// the 52 ARKit clips.
void perfectSyncWithNeck(VmcStreamExpectation& expected);

// Prints "ok - NAME: DETAIL" or "not ok - NAME: DETAIL" per check; the number that failed.
int reportChecks(const std::vector<VmcCheck>& checks);

}  // namespace vistrel
