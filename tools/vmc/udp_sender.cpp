#include "vmc/udp_sender.h"

#include <cerrno>
#include <cstring>

#include "vmc/socket_platform.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace vistrel {

UdpSender::~UdpSender() {
  close();
}

bool UdpSender::open(const std::string& host, int port, std::string& error) {
  close();
  if (port < 1 || port > 65535) {
    error = std::to_string(port) + ": a port is a number from 1 to 65535";
    return false;
  }
  if (!startNetworking()) {
    error = "the network could not be started";
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;  // VMC receivers listen on IPv4
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  addrinfo* found = nullptr;
  const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (status != 0 || found == nullptr) {
    error = host + ": unknown host";
    return false;
  }
  sockaddr_in target{};
  std::memcpy(&target, found->ai_addr, sizeof target);
  ::freeaddrinfo(found);
  target.sin_port = htons(static_cast<unsigned short>(port));
  static_assert(sizeof target <= sizeof address_, "room for sockaddr_in");
  std::memcpy(address_, &target, sizeof target);

#if defined(_WIN32)
  const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  const bool made = s != INVALID_SOCKET;
#else
  const int s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  const bool made = s >= 0;
#endif
  if (!made) {
    error = "no UDP socket could be made";
    return false;
  }
  socket_ = static_cast<std::intptr_t>(s);
  if (!makeNonBlocking(socket_)) {
    close();
    error = "the UDP socket could not be made non-blocking";
    return false;
  }
  return true;
}

std::string UdpSender::lastError() const {
  const int error = lastError_.load();
  if (error == 0) return "";
#if defined(_WIN32)
  return "socket error " + std::to_string(error);
#else
  return std::strerror(error);
#endif
}

void UdpSender::close() {
  if (socket_ != -1) closeSocket(socket_);
  socket_ = -1;
}

bool UdpSender::send(const char* data, size_t size) {
  if (socket_ == -1) return false;
#if defined(_WIN32)
  const int n = ::sendto(static_cast<SOCKET>(socket_), data, static_cast<int>(size), 0,
                         reinterpret_cast<const sockaddr*>(address_), sizeof(sockaddr_in));
#else
  const ssize_t n = ::sendto(static_cast<int>(socket_), data, size, MSG_DONTWAIT,
                             reinterpret_cast<const sockaddr*>(address_), sizeof(sockaddr_in));
#endif
  // Would-block, no receiver (an ICMP refusal reported on a later call) or any other failure:
  // the datagram is lost, as UDP may lose it anyway.
  if (n < 0 || static_cast<size_t>(n) != size) {
#if defined(_WIN32)
    if (n < 0) lastError_.store(WSAGetLastError());
#else
    if (n < 0) lastError_.store(errno);
#endif
    ++dropped_;
    return false;
  }
  ++sent_;
  return true;
}

}  // namespace vistrel
