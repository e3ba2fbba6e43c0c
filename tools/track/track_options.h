// vistrel-track's command line and its exit statuses.
#pragma once

#include <string>
#include <vector>

namespace vistrel {

// 0 every input tracked in full; 1 a failure while running (a write, the networks); 2 a usage
// error or an input refused before anything was tracked; 3 every output written, but an input
// was cut short or damaged (an image decoded only in part, a video that ended early).
constexpr int kTrackExitPartial = 3;

struct TrackOptions {
  std::string jsonPath;     // empty: standard output
  std::string annotateDir;  // empty: no annotated frames
  std::string reportDir;    // empty: no report
  std::string portrait;     // the sample clip's portrait
  std::string tracking;     // tracking options as Init's text takes them, e.g. "detect=lost"
  bool sample = false;
  bool allFaces = false;  // every detected face too, each on its own
  std::vector<std::string> inputs;
};

// Returns -1 when the program should run with `options`; otherwise the status to exit with,
// after the help, the version or a usage error has been printed.
int parseTrackOptions(int argc, char** argv, TrackOptions& options);

}  // namespace vistrel
