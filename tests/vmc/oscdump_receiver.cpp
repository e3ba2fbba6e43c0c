#include "vmc/oscdump_receiver.h"

#include <chrono>
#include <fstream>
#include <thread>

namespace vistrel {

bool OscdumpReceiver::start(const std::string& dumpPath) {
  path_ = dumpPath;
  port_ = freeLoopbackPort();
  if (port_ <= 0) return false;
  if (!child_.start({"oscdump", "-L", std::to_string(port_)}, path_, path_ + ".err")) return false;
  // oscdump prints nothing when it is ready; give it a moment to bind before anything is sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return true;
}

bool OscdumpReceiver::finish(std::vector<OscBundle>& bundles, std::string& error) {
  child_.stop();
  std::ifstream in(path_);
  if (!in) {
    error = path_ + " cannot be read";
    return false;
  }
  return readOscDump(in, bundles, error);
}

}  // namespace vistrel
