#include "session/callback_gate.h"

namespace vistrel {

void CallbackGate::reopen(std::uint64_t session) {
  std::lock_guard<std::mutex> lock(mutex_);
  session_ = session;
  open_ = true;
  inside_ = {{false, false}};
}

bool CallbackGate::enter(std::uint64_t session, Worker worker) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_ || session != session_) return false;
  inside_[worker] = true;
  return true;
}

void CallbackGate::leave(std::uint64_t session, Worker worker) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (session == session_) inside_[worker] = false;
}

CallbackGate::Inside CallbackGate::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = false;
  return inside_;
}

CallbackGate::Inside CallbackGate::inside() {
  std::lock_guard<std::mutex> lock(mutex_);
  return inside_;
}

}  // namespace vistrel
