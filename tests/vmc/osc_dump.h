// Reads what liblo's oscdump prints for each received message, one line each:
//   <seconds>.<fraction> /address types arg arg ...    (hex NTP time: for the immediate
//                                                       bundles vistrel-vmc sends, the receipt)
// and groups the lines into the frames vistrel-vmc sends, each opening with /VMC/Ext/OK (a
// frame may come in several bundles). The osc-min receiver (osc_min_receiver.mjs) prints the
// same lines and, before each datagram's messages, "datagram SIZE MESSAGES".
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace vistrel {

struct OscMessage {
  double time = 0;    // the bundle's time tag in seconds
  int datagram = -1;  // which datagram it came in, where the receiver says
  std::string address;
  std::string types;
  std::vector<std::string> args;  // strings without their quotes

  float number(size_t k) const;  // args[k] as a number; NaN when missing or not a number
};

struct OscBundle {  // one frame: the messages from one /VMC/Ext/OK to the next
  double time = 0;
  std::vector<OscMessage> messages;
};

struct OscDatagram {
  size_t size = 0;
  size_t messages = 0;
};

// False with `error` naming the line when a line is not in oscdump's form, or the receiver could
// not decode a datagram. `datagrams`, when given, gets the datagram lines.
bool readOscDump(std::istream& in, std::vector<OscBundle>& bundles, std::string& error,
                 std::vector<OscDatagram>* datagrams = nullptr);

}  // namespace vistrel
