// Where a session's worker threads call into the host, and whether they may.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

namespace vistrel {

// A session's two worker threads pass through the gate for every call into the host (and for
// anything else that may wait on the host). Closing the gate is what ends the callbacks: once
// close() has returned, no worker of that session begins another call, and close() says which
// workers were inside one at that moment. Those may stay inside for as long as the host keeps
// them; whoever ends a session joins only the workers that were not inside.
// A gate is reopened for each session with that session's number; a worker of an earlier
// session is never let in again.
class CallbackGate {
 public:
  enum Worker { processing = 0, output = 1 };
  using Inside = std::array<bool, 2>;

  // A new session: the gate opens for workers of `session` only.
  void reopen(std::uint64_t session);
  // True, with the worker marked inside, while the gate is open for `session`.
  bool enter(std::uint64_t session, Worker worker);
  void leave(std::uint64_t session, Worker worker);
  // Closes the gate and tells which workers of the current session are inside.
  Inside close();
  // Which workers of the current session are inside now. Once the gate is closed, a worker
  // found outside stays outside.
  Inside inside();

 private:
  std::mutex mutex_;
  std::uint64_t session_ = 0;
  bool open_ = false;
  Inside inside_{{false, false}};
};

}  // namespace vistrel
