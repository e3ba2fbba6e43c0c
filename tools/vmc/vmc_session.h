// Runs one tracking session through the library's C functions and hands every face state to
// the sender, until a deadline, the end of the files or a stop request (Ctrl-C).
#pragma once

#include <atomic>
#include <string>
#include <utility>

#include "vmc/vistrel_api.h"
#include "vmc/vmc_sender.h"

namespace vistrel {

class VmcSession {
 public:
  VmcSession(const VistrelApi& api, VmcSender& sender) : api_(api), sender_(sender) {}

  // Init's text for the library (tracking options); before open().
  void setInitText(std::string text) { initText_ = std::move(text); }
  // Opens camera `camera` in `mode`; the sender has been started. 0 on success; otherwise the exit
  // status (2: the source cannot be opened, 1: the library could not start) with `error` set.
  int open(int camera, int mode, std::string& error);
  // Waits until `seconds` have passed (0: no limit) or `stop` is set, then closes the session
  // and the sender, in that order, so no callback outlives them.
  void run(double seconds, const std::atomic<bool>& stop);

 private:
  static void onFaceState(const VistrelFaceState* state);

  const VistrelApi& api_;
  VmcSender& sender_;
  bool open_ = false;
  std::string initText_;
};

}  // namespace vistrel
