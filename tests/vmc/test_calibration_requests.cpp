// Which datagrams on the --listen port ask to calibrate: the protocol's request, alone or in a
// bundle, and nothing else, whatever arrives.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "osc/OscOutboundPacketStream.h"
#include "vmc/calibration_requests.h"

namespace vistrel {

namespace {

std::string message(const char* address, bool intMode) {
  char buffer[256];
  osc::OutboundPacketStream p(buffer, sizeof buffer);
  p << osc::BeginMessage(address);
  if (intMode) p << osc::int32(0);
  p << osc::EndMessage;
  return std::string(p.Data(), p.Size());
}

std::string bundleOf(const std::string& inner, int depth) {
  std::string b = inner;
  for (int k = 0; k < depth; ++k) {
    std::string outer("#bundle\0\0\0\0\0\0\0\0\1", 16);
    const uint32_t n = static_cast<uint32_t>(b.size());
    outer += std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                         static_cast<char>(n >> 8), static_cast<char>(n)};
    b = outer + b;
  }
  return b;
}

}  // namespace

TEST(CalibrationRequests, OnlyTheProtocolsRequestAsksAndNoDatagramBreaksTheReader) {
  const std::string exec = message("/VMC/Ext/Set/Calib/Exec", true);
  struct Case {
    const char* what;
    std::string datagram;
    bool asks;
  };
  std::string cut = exec.substr(0, exec.size() - 4);
  std::string lying = bundleOf(exec, 1);
  lying[19] = '\x7f';  // an element size far past the end
  const std::vector<Case> cases = {
      {"the request", exec, true},
      {"in a bundle", bundleOf(exec, 1), true},
      {"in a bundle in a bundle", bundleOf(exec, 2), true},
      {"nested too deep to look", bundleOf(exec, 6), false},
      {"without its mode", message("/VMC/Ext/Set/Calib/Exec", false), false},
      {"the get-ready call", message("/VMC/Ext/Set/Calib/Ready", false), false},
      {"another address", message("/VMC/Ext/OK", true), false},
      {"cut short", cut, false},
      {"a bundle whose element size lies", lying, false},
      {"not a multiple of four", exec + "x", false},
      {"empty", std::string(), false},
      {"text", std::string("no osc here!"), false},
      {"zeros", std::string(64, '\0'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CalibrationRequests::asksToCalibrate(c.datagram.data(), c.datagram.size()), c.asks)
        << c.what;
  }
}

}  // namespace vistrel
