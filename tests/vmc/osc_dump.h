// Reads what liblo's oscdump prints for each received message, one line each:
//   <seconds>.<fraction> /address types arg arg ...    (hex NTP time tag; a bundle's messages
//                                                       share the bundle's)
// and groups the lines into the bundles vistrel-vmc sends, each opening with /VMC/Ext/OK.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace vistrel {

struct OscMessage {
  double time = 0;  // the bundle's time tag in seconds
  std::string address;
  std::string types;
  std::vector<std::string> args;  // strings without their quotes

  float number(size_t k) const;  // args[k] as a number; NaN when missing or not a number
};

struct OscBundle {
  double time = 0;
  std::vector<OscMessage> messages;
};

// False with `error` naming the line when a line is not in oscdump's form.
bool readOscDump(std::istream& in, std::vector<OscBundle>& bundles, std::string& error);

}  // namespace vistrel
