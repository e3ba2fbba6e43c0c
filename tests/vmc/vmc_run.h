// vistrel-vmc run as a user runs it, against a fresh real receiver (osc_receiver.h) on a free
// loopback port, with what the receiver got.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vmc/osc_receiver.h"

namespace vistrel {

struct VmcRun {
  int status = -1;
  std::string errText;
  double startedAt = 0;  // the wall clock just before the program started, Unix seconds
  std::vector<OscBundle> frames;
  std::vector<OscDatagram> datagrams;  // osc-min only
};

// The receiver's wall clock of a message (oscdump's NTP time) as Unix seconds.
double unixSeconds(const OscMessage& m);

// Runs `vistrel-vmc --port P args...` to its end. `during`, when given, runs while the program
// does, with the program (its standard input a pipe) and the receiver's dump file, which grows
// as frames arrive.
VmcRun runVmc(OscDecoder decoder, const std::string& name, const std::vector<std::string>& args,
              const std::function<void(ChildProcess&, const std::string&)>& during = nullptr);

}  // namespace vistrel
