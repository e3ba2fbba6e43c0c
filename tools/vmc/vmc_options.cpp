#include "vmc/vmc_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

bool parseInt(const std::string& text, long low, long high, int& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < low || value > high) return false;
  out = static_cast<int>(value);
  return true;
}

bool parsePositive(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(value) || value <= 0) return false;
  out = value;
  return true;
}

}  // namespace

const char* VmcOptionParser::usage() {
  return "usage: vistrel-vmc [--host HOST] [--port PORT] [--camera N] [--mode M] [--sample]\n"
         "                   [--rate HZ] [--seconds S] [--no-mirror] [--neck] [--perfect-sync]\n"
         "                   [FILE ...]\n"
         "Tracks a face and sends it over the VMC protocol (OSC over UDP), one bundle per\n"
         "new result, to HOST:PORT (default 127.0.0.1:39539; assistant inputs listen on 39540).\n"
         "  --camera N      camera N of the camera list (default 0), in --mode M (0-5, default 0)\n"
         "  --sample        the library's built-in sample camera\n"
         "  FILE ...        images, or one video, played once at 30 frames per second\n"
         "  --rate HZ       at most HZ bundles per second\n"
         "  --seconds S     stop after S seconds (default: at Ctrl-C)\n"
         "  --no-mirror     the avatar turns like the user, not like a mirror image\n"
         "  --neck          also send the Neck bone, carrying part of the head rotation\n"
         "  --perfect-sync  also send every ARKit-named coefficient\n";
}

bool VmcOptionParser::parse(int argc, const char* const* argv, VmcOptions& options,
                            std::string& error) {
  bool cameraGiven = false;
  bool modeGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string value;
    auto takeValue = [&]() {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      value = argv[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--host") {
      if (!takeValue()) return false;
      if (value.empty()) {
        error = "--host needs a host name or address";
        return false;
      }
      options.host = value;
    } else if (arg == "--port") {
      if (!takeValue()) return false;
      if (!parseInt(value, 1, 65535, options.port)) {
        error = "--port " + value + ": a port is a number from 1 to 65535";
        return false;
      }
    } else if (arg == "--camera") {
      if (!takeValue()) return false;
      if (!parseInt(value, 0, 1000, options.camera)) {
        error = "--camera " + value + ": a camera is a number from 0";
        return false;
      }
      cameraGiven = true;
    } else if (arg == "--mode") {
      if (!takeValue()) return false;
      if (!parseInt(value, 0, 5, options.mode)) {
        error = "--mode " + value + ": a mode is a number from 0 to 5";
        return false;
      }
      modeGiven = true;
    } else if (arg == "--rate") {
      if (!takeValue()) return false;
      if (!parsePositive(value, options.rate)) {
        error = "--rate " + value + ": the rate is a number of bundles per second above 0";
        return false;
      }
    } else if (arg == "--seconds") {
      if (!takeValue()) return false;
      if (!parsePositive(value, options.seconds)) {
        error = "--seconds " + value + ": the duration is a number of seconds above 0";
        return false;
      }
    } else if (arg == "--sample") {
      options.source = VmcOptions::Source::Sample;
    } else if (arg == "--mirror") {
      options.mirror = true;
    } else if (arg == "--no-mirror") {
      options.mirror = false;
    } else if (arg == "--neck") {
      options.neck = true;
    } else if (arg == "--perfect-sync") {
      options.perfectSync = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option " + arg;
      return false;
    } else {
      options.files.push_back(arg);
    }
  }
  if (options.help || options.version) return true;
  const bool sample = options.source == VmcOptions::Source::Sample;
  if (!options.files.empty()) {
    if (sample || cameraGiven) {
      error = "give one source: --camera, --sample or files";
      return false;
    }
    options.source = VmcOptions::Source::Files;
  }
  if (sample && cameraGiven) {
    error = "give one source: --camera, --sample or files";
    return false;
  }
  if (modeGiven && options.source == VmcOptions::Source::Files) {
    error = "--mode applies to cameras, not to files";
    return false;
  }
  return true;
}
