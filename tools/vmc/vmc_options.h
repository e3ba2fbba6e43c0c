// The command line of vistrel-vmc, parsed with the programs' shared conventions
// (common/command_line.h) and checked before anything is opened.
#pragma once

#include <string>
#include <vector>

namespace vistrel {

struct VmcOptions {
  std::string host = "127.0.0.1";
  int port = 39539;  // where VMC motion receivers listen
  enum class Source { Camera, Sample, Files } source = Source::Camera;
  int camera = 0;
  int mode = 0;
  std::vector<std::string> files;
  double rate = 0;     // bundles per second at most; 0: one per new result
  int trackFps = 0;    // camera frames tracked per second at most (Init's fps=N); 0: all
  double seconds = 0;  // stop after this long; 0: until Ctrl-C
  bool mirror = true;  // the avatar moves like the user's mirror image
  bool neck = false;   // also send a Neck bone carrying part of the rotation
  bool perfectSync = false;
  bool presets = true;   // the moods and gaze presets besides blinks and vowels
  bool move = false;     // the head's movement moves the avatar's root
  int listen = 0;        // the UDP port for calibration requests; 0: none
  std::string tracking;  // Init's text
};

class VmcOptionParser {
 public:
  // VISTREL_RUN when the program should run; otherwise the status to exit with, the help, the
  // version or the usage error already printed. Every value is range-checked here; the host
  // name is looked up when the socket opens.
  static int parse(int argc, char** argv, VmcOptions& options);
};

// The text vistrel-vmc passes to the library's Init: --options, with --track-fps N as fps=N
// after it (e.g. "detect=lost fps=30"); empty for the defaults.
std::string libraryOptions(const VmcOptions& options);

}  // namespace vistrel
