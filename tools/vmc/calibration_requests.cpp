#include "vmc/calibration_requests.h"

#include <cstring>
#include <iostream>

#include "osc/OscReceivedElements.h"
#include "vmc/socket_platform.h"

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#endif

namespace vistrel {

namespace {

constexpr const char* kCalibrate = "/VMC/Ext/Set/Calib/Exec";
constexpr int kMaxNesting = 4;  // bundles within bundles, as far as is looked
constexpr size_t kMaxDatagram = 65536;
constexpr long kPollMicroseconds = 100000;  // how soon stop() is noticed

bool messageAsks(const osc::ReceivedMessage& m) {
  if (std::strcmp(m.AddressPattern(), kCalibrate) != 0) return false;
  osc::ReceivedMessageArgumentIterator arg = m.ArgumentsBegin();
  return arg != m.ArgumentsEnd() && arg->IsInt32();
}

bool bundleAsks(const osc::ReceivedBundle& b, int depth) {
  for (auto e = b.ElementsBegin(); e != b.ElementsEnd(); ++e) {
    if (e->IsBundle()) {
      if (depth < kMaxNesting && bundleAsks(osc::ReceivedBundle(*e), depth + 1)) return true;
    } else if (messageAsks(osc::ReceivedMessage(*e))) {
      return true;
    }
  }
  return false;
}

}  // namespace

void CalibrationRequests::Shared::call(const char* from) {
  std::lock_guard<std::mutex> lock(mutex);
  if (handler) handler(from);
}

CalibrationRequests::~CalibrationRequests() {
  stop();
}

bool CalibrationRequests::asksToCalibrate(const char* data, size_t size) {
  // oscpack wants a size that is a multiple of 4; anything else is no OSC packet.
  if (data == nullptr || size == 0 || size % 4 != 0 || size > kMaxDatagram) return false;
  try {
    const osc::ReceivedPacket packet(data, static_cast<osc::osc_bundle_element_size_t>(size));
    return packet.IsBundle() ? bundleAsks(osc::ReceivedBundle(packet), 1)
                             : messageAsks(osc::ReceivedMessage(packet));
  } catch (const osc::Exception&) {
    return false;  // malformed: ignored
  }
}

bool CalibrationRequests::start(int port, Handler handler, std::string& error) {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->handler = std::move(handler);
  }
  if (port > 0) {
    if (!startNetworking()) {
      error = "the network could not be started";
      return false;
    }
    const auto s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    at.sin_port = htons(static_cast<unsigned short>(port));
    socket_ = static_cast<std::intptr_t>(s);
    if (socket_ < 0 || ::bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
        !makeNonBlocking(socket_)) {
      if (socket_ >= 0) closeSocket(socket_);
      socket_ = -1;
      error = "UDP port " + std::to_string(port) + " cannot be listened on (in use?)";
      return false;
    }
    running_.store(true);
    listener_ = std::thread(&CalibrationRequests::listen, this);
  }
  // Standard input cannot be woken from a wait, so its reader is left to end with the program;
  // it only holds the shared part, which stop() disarms.
  std::thread([shared = shared_] {
    std::string line;
    while (std::getline(std::cin, line)) shared->call("the terminal");
  }).detach();
  return true;
}

void CalibrationRequests::listen() {
  std::string buffer(kMaxDatagram, '\0');
  while (running_.load()) {
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(static_cast<NativeSocket>(socket_), &ready);
    timeval wait{0, kPollMicroseconds};
    if (::select(static_cast<int>(socket_) + 1, &ready, nullptr, nullptr, &wait) <= 0) continue;
    for (;;) {
      const auto n = ::recv(static_cast<NativeSocket>(socket_), &buffer[0],
                            static_cast<int>(buffer.size()), 0);
      if (n <= 0) break;  // nothing more for now, or an error reported on the socket
      if (asksToCalibrate(buffer.data(), static_cast<size_t>(n))) {
        shared_->call("a calibration request");
      }
    }
  }
}

void CalibrationRequests::stop() {
  running_.store(false);
  if (listener_.joinable()) listener_.join();
  if (socket_ >= 0) closeSocket(socket_);
  socket_ = -1;
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->handler = nullptr;
}

}  // namespace vistrel
