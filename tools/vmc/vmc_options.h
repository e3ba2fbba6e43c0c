// The command line of vistrel-vmc, parsed and checked before anything is opened.
#pragma once

#include <string>
#include <vector>

struct VmcOptions {
  std::string host = "127.0.0.1";
  int port = 39539;  // where VMC motion receivers listen
  enum class Source { Camera, Sample, Files } source = Source::Camera;
  int camera = 0;
  int mode = 0;
  std::vector<std::string> files;
  double rate = 0;     // bundles per second at most; 0: one per new result
  double seconds = 0;  // stop after this long; 0: until Ctrl-C
  bool mirror = true;  // the avatar moves like the user's mirror image
  bool neck = false;   // also send a Neck bone carrying part of the rotation
  bool perfectSync = false;
  bool help = false;
  bool version = false;
};

class VmcOptionParser {
 public:
  // False with `error` set when the command line is wrong; every value is range-checked here
  // (the host name is looked up later, when the socket opens).
  static bool parse(int argc, const char* const* argv, VmcOptions& options, std::string& error);
  static const char* usage();
};
