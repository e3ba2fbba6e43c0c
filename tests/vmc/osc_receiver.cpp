#include "vmc/osc_receiver.h"

#include <chrono>
#include <fstream>
#include <thread>

namespace vistrel {

const char* decoderName(OscDecoder decoder) {
  return decoder == OscDecoder::Oscdump ? "oscdump" : "osc-min";
}

bool OscReceiver::start(const std::string& dumpPath, OscDecoder decoder) {
  path_ = dumpPath;
  port_ = freeLoopbackPort();
  if (port_ <= 0) return false;
  const std::string port = std::to_string(port_);
  const std::vector<std::string> argv =
      decoder == OscDecoder::Oscdump
          ? std::vector<std::string>{"oscdump", "-L", port}
          : std::vector<std::string>{"node", VISTREL_OSC_MIN_RECEIVER, VISTREL_OSC_MIN_DIR, port};
  if (!child_.start(argv, path_, path_ + ".err")) return false;
  // Neither says when it is ready; give it a moment to bind before anything is sent (node
  // loads its module first).
  std::this_thread::sleep_for(
      std::chrono::milliseconds(decoder == OscDecoder::Oscdump ? 300 : 800));
  return true;
}

bool OscReceiver::finish(std::vector<OscBundle>& bundles, std::string& error,
                         std::vector<OscDatagram>* datagrams) {
  child_.stop();
  std::ifstream in(path_);
  if (!in) {
    error = path_ + " cannot be read";
    return false;
  }
  return readOscDump(in, bundles, error, datagrams);
}

}  // namespace vistrel
