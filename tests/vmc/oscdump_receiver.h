// liblo's oscdump listening on a free loopback port, its lines parsed once it has been stopped.
#pragma once

#include <string>
#include <vector>

#include "vmc/child_process.h"
#include "vmc/osc_dump.h"

namespace vistrel {

class OscdumpReceiver {
 public:
  // False when oscdump cannot be started (scripts/install-deps.sh installs liblo-tools).
  bool start(const std::string& dumpPath);
  int port() const { return port_; }
  // Stops oscdump and reads what it printed; false with `error` when a line is not oscdump's.
  bool finish(std::vector<OscBundle>& bundles, std::string& error);

 private:
  ChildProcess child_;
  std::string path_;
  int port_ = -1;
};

}  // namespace vistrel
