// The few socket calls that differ between Winsock and POSIX, for the UDP sender and listener.
#pragma once

#include <cstdint>

namespace vistrel {

#if defined(_WIN32)
using NativeSocket = std::uintptr_t;  // Winsock's SOCKET
#else
using NativeSocket = int;
#endif

// Starts Winsock once for the process (left running until it exits); true elsewhere.
bool startNetworking();
void closeSocket(std::intptr_t socket);
bool makeNonBlocking(std::intptr_t socket);

}  // namespace vistrel
