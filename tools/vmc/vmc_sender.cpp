#include "vmc/vmc_sender.h"

#include <chrono>
#include <cstring>

namespace vistrel {

namespace {

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

VmcSender::VmcSender(UdpSender& socket, const AvatarOptions& options, double rate)
    : socket_(socket), pacer_(rate), mapper_(options), queue_(kQueueCapacity) {}

VmcSender::~VmcSender() {
  stop();
}

void VmcSender::start() {
  if (!thread_.joinable()) thread_ = std::thread(&VmcSender::run, this);
}

void VmcSender::stop() {
  queue_.close();
  if (thread_.joinable()) thread_.join();
}

void VmcSender::offer(const VistrelFaceState& incoming) {
  // A library with a longer record fills more; one with a shorter one leaves the rest zero.
  VistrelFaceState state{};
  std::memcpy(&state, &incoming,
              incoming.size > 0 && incoming.size < sizeof state ? incoming.size : sizeof state);
  if (!pacer_.accept(state.frame, state.captureTime, steadySeconds())) return;
  results_.fetch_add(1, std::memory_order_relaxed);
  queue_.push(state);
}

void VmcSender::run() {
  AvatarFrame frame;
  VistrelFaceState state{};
  for (;;) {
    if (!queue_.pop(state, std::chrono::milliseconds(100))) {
      if (queue_.closed()) return;
      continue;
    }
    mapper_.map(state, frame);
    const size_t size = writer_.write(frame);
    if (size > 0 && socket_.send(writer_.data(), size)) {
      bundles_.fetch_add(1, std::memory_order_relaxed);
    } else {
      socketDrops_.fetch_add(1, std::memory_order_relaxed);
    }
  }
}

VmcSender::Counts VmcSender::counts() const {
  Counts c;
  c.results = results_.load(std::memory_order_relaxed);
  c.queueDrops = queue_.dropped();
  c.bundles = bundles_.load(std::memory_order_relaxed);
  c.socketDrops = socketDrops_.load(std::memory_order_relaxed);
  return c;
}

}  // namespace vistrel
