/* A C host's pause, on Windows and POSIX. A POSIX host defines _POSIX_C_SOURCE 199309L (for
 * nanosleep) before its first system header. */
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

static inline void sleepMs(int ms) {
#if defined(_WIN32)
  Sleep(ms);
#else
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
#endif
}
