#include "track/track_options.h"

#include <cstdio>

#include "sample/sample_clip.h"

bool parseTrackOptions(int argc, char** argv, TrackOptions& options, std::string& error) {
  options.portrait = defaultSamplePortrait();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& target) {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      target = argv[++i];
      return true;
    };
    if (arg == "--json") {
      if (!value(options.jsonPath)) return false;
    } else if (arg == "--annotate") {
      if (!value(options.annotateDir)) return false;
    } else if (arg == "--report") {
      if (!value(options.reportDir)) return false;
    } else if (arg == "--portrait") {
      if (!value(options.portrait)) return false;
    } else if (arg == "--sample") {
      options.sample = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option " + arg;
      return false;
    } else {
      options.inputs.push_back(arg);
    }
  }
  if (options.sample == !options.inputs.empty()) {
    error = options.sample ? "--sample takes no INPUT" : "no INPUT given";
    return false;
  }
  return true;
}

int trackUsageError(const char* message) {
  std::fprintf(stderr,
               "vistrel-track: %s\n"
               "usage: vistrel-track [--json OUT] [--annotate OUT_DIR] [--report OUT_DIR] "
               "[--portrait IMAGE] [--sample] [INPUT ...]\n",
               message);
  return 2;
}
