// The C++ programs' side of the shared command-line conventions: parsing into a list of operands.
#pragma once

#include <string>
#include <vector>

#include "common/command_line.h"

// Parses argv by `command`; on VISTREL_RUN `operands` holds the words that are not options, in
// order. Otherwise the status to exit with (help, version or a usage error already printed).
inline int parseCommandOperands(const VistrelCommand& command, int argc, char** argv,
                                std::vector<std::string>& operands) {
  std::vector<const char*> found(static_cast<size_t>(argc > 0 ? argc : 1));
  int count = 0;
  const int status = vistrelParseCommandLine(&command, argc, argv, found.data(), &count);
  operands.assign(found.begin(), found.begin() + (status == VISTREL_RUN ? count : 0));
  return status;
}
