// CPU time the calling thread has used, for measuring what one stage of a thread's work costs.
#pragma once

#include <cstdint>

namespace vistrel {

// Nanoseconds of CPU the calling thread has used so far; 0 where the platform cannot tell.
// Windows counts it in scheduler ticks, so only sums over many frames are meaningful there.
std::int64_t threadCpuNanoseconds();

}  // namespace vistrel
