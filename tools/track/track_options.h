// vistrel-track's command line.
#pragma once

#include <string>
#include <vector>

struct TrackOptions {
  std::string jsonPath;     // empty: standard output
  std::string annotateDir;  // empty: no annotated frames
  std::string reportDir;    // empty: no report
  std::string portrait;     // the sample clip's portrait
  bool sample = false;
  std::vector<std::string> inputs;
};

// False with `error` set when the command line is not a valid call.
bool parseTrackOptions(int argc, char** argv, TrackOptions& options, std::string& error);

// Prints the usage with `message` to standard error; returns the usage-error status.
int trackUsageError(const char* message);
