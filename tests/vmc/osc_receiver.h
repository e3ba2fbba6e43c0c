// A real OSC receiver on a free loopback port: liblo's oscdump, or the npm package osc-min run
// by node (osc_min_receiver.mjs), two decoders that share no code with oscpack or each other.
// Their lines are parsed once the receiver has been stopped.
#pragma once

#include <string>
#include <vector>

#include "vmc/child_process.h"
#include "vmc/osc_dump.h"

namespace vistrel {

enum class OscDecoder { Oscdump, OscMin };

const char* decoderName(OscDecoder decoder);

class OscReceiver {
 public:
  // False when the receiver cannot be started (scripts/install-deps.sh installs liblo-tools,
  // scripts/fetch-osc-decoder.sh osc-min).
  bool start(const std::string& dumpPath, OscDecoder decoder = OscDecoder::Oscdump);
  int port() const { return port_; }
  // Stops the receiver and reads what it printed; false with `error` when a line is not in its
  // form. osc-min also says how large each datagram was.
  bool finish(std::vector<OscBundle>& bundles, std::string& error,
              std::vector<OscDatagram>* datagrams = nullptr);

 private:
  ChildProcess child_;
  std::string path_;
  int port_ = -1;
};

}  // namespace vistrel
