// A non-blocking UDP socket aimed at one IPv4 receiver. A datagram the system cannot take at
// once is dropped and counted, never waited for: a missing receiver costs only lost packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vistrel {

class UdpSender {
 public:
  UdpSender() = default;
  ~UdpSender();
  UdpSender(const UdpSender&) = delete;
  UdpSender& operator=(const UdpSender&) = delete;

  // Looks `host` up (a name or a dotted address) and opens the socket. False with `error`
  // saying what failed, e.g. "no-such-host: unknown host".
  bool open(const std::string& host, int port, std::string& error);
  void close();

  // True when the whole datagram was handed to the system.
  bool send(const char* data, size_t size);

  uint64_t sent() const { return sent_; }
  uint64_t dropped() const { return dropped_; }

 private:
  std::intptr_t socket_ = -1;       // a SOCKET on Windows, a file descriptor elsewhere
  unsigned char address_[16] = {};  // sockaddr_in
  uint64_t sent_ = 0;
  uint64_t dropped_ = 0;
};

}  // namespace vistrel
