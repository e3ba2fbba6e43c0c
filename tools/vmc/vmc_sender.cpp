#include "vmc/vmc_sender.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>

namespace vistrel {

namespace {

// The camera's clock may differ from ours; past this the time base is taken again.
constexpr double kClockSlip = 0.5;
constexpr float kTimeStep = 1e-4f;  // T always increases, by this much at least

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

VmcSender::VmcSender(UdpSender& socket, const AvatarOptions& options, double rate)
    : socket_(socket),
      pacer_(rate),
      mapper_(options),
      queue_(kQueueCapacity),
      statusPeriod_(1.0 / (rate > 0 ? std::min(rate, kStatusRate) : kStatusRate)) {}

VmcSender::~VmcSender() {
  stop();
}

void VmcSender::start() {
  if (thread_.joinable()) return;
  start_ = steadySeconds();
  std::promise<void> firstSent;
  std::future<void> sent = firstSent.get_future();
  thread_ = std::thread(&VmcSender::run, this, std::move(firstSent));
  // Until the first status is out: on Windows a thread cannot start (nor the socket load what
  // it needs) while the main thread holds the loader lock, loading the library next.
  sent.wait_for(std::chrono::seconds(1));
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

float VmcSender::resultTime(double captureTime, double now) {
  const double sinceStart = now - start_;
  if (!std::isfinite(captureTime)) return statusTime(now);
  if (!anchored_ ||
      std::abs(anchorTime_ + (captureTime - anchorCapture_) - sinceStart) > kClockSlip) {
    anchored_ = true;
    anchorTime_ = sinceStart;
    anchorCapture_ = captureTime;
  }
  return static_cast<float>(anchorTime_ + (captureTime - anchorCapture_));
}

float VmcSender::statusTime(double now) {
  return static_cast<float>(now - start_);
}

void VmcSender::send(AvatarFrame& frame, float time) {
  frame.time = std::max(time, lastTime_ + kTimeStep);
  lastTime_ = frame.time;
  for (const std::string& bundle : writer_.write(frame)) {
    if (socket_.send(bundle.data(), bundle.size())) {
      bundles_.fetch_add(1, std::memory_order_relaxed);
    } else {
      socketDrops_.fetch_add(1, std::memory_order_relaxed);
    }
  }
}

void VmcSender::run(std::promise<void> firstSent) {
  bool announced = false;
  auto announce = [&] {
    if (!announced) firstSent.set_value();
    announced = true;
  };
  AvatarFrame frame;
  VistrelFaceState state{};
  double statusDue = start_;
  double lastResult = -1;
  for (;;) {
    const double wait = std::max(0.0, statusDue - steadySeconds());
    if (queue_.pop(state, std::chrono::milliseconds(static_cast<long>(std::ceil(wait * 1000))))) {
      const double now = steadySeconds();
      mapper_.map(state, frame);
      send(frame, resultTime(state.captureTime, now));
      announce();
      // A result that is one beat late is no stall: only after two does the status fill in, so
      // that a capped rate is not exceeded by a status just before a late result.
      // Results that come less often (a tracking rate below the camera's) set the beat too.
      const double interval = lastResult >= 0 ? std::min(now - lastResult, 1.0) : 0.0;
      lastResult = now;
      statusDue = now + std::max({kResultGap, 2 * statusPeriod_, 2 * interval});
      continue;
    }
    if (queue_.closed()) return;
    const double now = steadySeconds();
    if (now < statusDue) continue;
    // No result for a while: not tracking, and no pose, so the receiver holds the avatar where
    // it is; the calibration state stays the last result's.
    frame.tracking = false;
    frame.pose = false;
    send(frame, statusTime(now));
    statuses_.fetch_add(1, std::memory_order_relaxed);
    announce();
    // On the beat; after a hold-up, a period from now rather than a burst to catch up.
    statusDue += statusPeriod_;
    if (statusDue < now) statusDue = now + statusPeriod_;
  }
}

VmcSender::Counts VmcSender::counts() const {
  Counts c;
  c.results = results_.load(std::memory_order_relaxed);
  c.queueDrops = queue_.dropped();
  c.statuses = statuses_.load(std::memory_order_relaxed);
  c.bundles = bundles_.load(std::memory_order_relaxed);
  c.socketDrops = socketDrops_.load(std::memory_order_relaxed);
  return c;
}

}  // namespace vistrel
