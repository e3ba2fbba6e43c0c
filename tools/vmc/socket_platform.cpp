#include "vmc/socket_platform.h"

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vistrel {

#if defined(_WIN32)
bool startNetworking() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}
void closeSocket(std::intptr_t s) {
  ::closesocket(static_cast<SOCKET>(s));
}
bool makeNonBlocking(std::intptr_t s) {
  u_long on = 1;
  return ioctlsocket(static_cast<SOCKET>(s), FIONBIO, &on) == 0;
}
#else
bool startNetworking() {
  return true;
}
void closeSocket(std::intptr_t s) {
  ::close(static_cast<int>(s));
}
bool makeNonBlocking(std::intptr_t s) {
  const int flags = ::fcntl(static_cast<int>(s), F_GETFL, 0);
  return flags >= 0 && ::fcntl(static_cast<int>(s), F_SETFL, flags | O_NONBLOCK) == 0;
}
#endif

}  // namespace vistrel
