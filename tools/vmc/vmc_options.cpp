#include "vmc/vmc_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "common/command_operands.h"

namespace vistrel {

namespace {

constexpr const char* kSynopsis =
    "[--host HOST] [--port PORT] [--camera N] [--mode M] [--sample]\n"
    "       [--rate HZ] [--track-fps N] [--seconds S] [--no-mirror] [--neck] [--move]\n"
    "       [--perfect-sync] [--no-presets] [--listen PORT] [--options TEXT] [FILE ...]";
constexpr const char* kSummary =
    "Tracks a face and sends it over the VMC protocol (OSC over UDP), one frame per new\n"
    "result, to HOST:PORT (default 127.0.0.1:39539, where motion receivers listen; apps that\n"
    "take an assistant's face tracking, such as VSeeFace, listen on 39540).\n";
constexpr const char* kOptionText =
    "  --host HOST     the receiver's name or IPv4 address\n"
    "  --port PORT     the receiver's UDP port, 1 to 65535\n"
    "  --camera N      camera N of the camera list (default 0), in --mode M (0-5, default 0)\n"
    "  --sample        the library's built-in sample camera\n"
    "  FILE ...        images, or one video, played once at 30 frames per second\n"
    "  --rate HZ       at most HZ frames per second\n"
    "  --track-fps N   track at most N camera frames a second (1-240), leaving the others out:\n"
    "                  less CPU, results less often (the library's fps=N)\n"
    "  --seconds S     stop after S seconds (default: at Ctrl-C)\n"
    "  --mirror        the avatar moves like the user's mirror image (the default)\n"
    "  --no-mirror     the avatar turns like the user, not like a mirror image\n"
    "  --neck          also send the Neck bone, carrying half of the head's turn\n"
    "  --move          the head's movement moves the avatar (on its root)\n"
    "  --perfect-sync  also send every coefficient under its ARKit name\n"
    "  --no-presets    of the VRM presets only the blinks and the vowels\n"
    "  --listen PORT   take the receiver's calibration requests on UDP port PORT\n"
    "  --options TEXT  tracking options as the library's Init takes them, for example\n"
    "                  \"fov=78\" for a camera whose vertical field of view is 78 degrees\n";
constexpr const char* kNotes =
    "Enter (a line on standard input) takes the user's neutral face anew.\n"
    "Exit status: 0 done (also after Ctrl-C); 1 the library could not be loaded or started;\n"
    "2 a usage error, an unknown host, or a source that cannot be opened; 3 nothing was sent\n"
    "(the socket took no datagram, e.g. for a broadcast address, or no result came).\n";

// A number above zero, the whole text: "2.5" is, "0", "-1", "2s" and "nan" are not.
bool parsePositive(const char* text, double& out) {
  if (text == nullptr) return true;  // not given: the default stays
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || !std::isfinite(value) || value <= 0) {
    return false;
  }
  out = value;
  return true;
}

}  // namespace

int VmcOptionParser::parse(int argc, char** argv, VmcOptions& options) {
  const char* host = nullptr;
  const char* rate = nullptr;
  const char* seconds = nullptr;
  const char* tracking = nullptr;
  int camera = -1;  // -1: not given
  int mode = -1;
  int sample = 0, mirror = 0, noMirror = 0, neck = 0, perfectSync = 0, noPresets = 0, move = 0;
  const VistrelOption table[] = {
      {"--host", VISTREL_OPTION_TEXT, &host, 0, 0},
      {"--port", VISTREL_OPTION_INTEGER, &options.port, 1, 65535},
      {"--camera", VISTREL_OPTION_INTEGER, &camera, 0, 1000},
      {"--mode", VISTREL_OPTION_INTEGER, &mode, 0, 5},
      {"--sample", VISTREL_OPTION_FLAG, &sample, 0, 0},
      {"--rate", VISTREL_OPTION_TEXT, &rate, 0, 0},
      {"--track-fps", VISTREL_OPTION_INTEGER, &options.trackFps, 1, 240},
      {"--seconds", VISTREL_OPTION_TEXT, &seconds, 0, 0},
      {"--mirror", VISTREL_OPTION_FLAG, &mirror, 0, 0},
      {"--no-mirror", VISTREL_OPTION_FLAG, &noMirror, 0, 0},
      {"--neck", VISTREL_OPTION_FLAG, &neck, 0, 0},
      {"--perfect-sync", VISTREL_OPTION_FLAG, &perfectSync, 0, 0},
      {"--no-presets", VISTREL_OPTION_FLAG, &noPresets, 0, 0},
      {"--move", VISTREL_OPTION_FLAG, &move, 0, 0},
      {"--listen", VISTREL_OPTION_INTEGER, &options.listen, 1, 65535},
      {"--options", VISTREL_OPTION_TEXT, &tracking, 0, 0},
  };
  const VistrelCommand command = {"vistrel-vmc",
                                  kSynopsis,
                                  kSummary,
                                  kOptionText,
                                  kNotes,
                                  table,
                                  static_cast<int>(sizeof table / sizeof table[0]),
                                  -1};
  const int status = parseCommandOperands(command, argc, argv, options.files);
  if (status != VISTREL_RUN) return status;

  if (host != nullptr) options.host = host;
  if (tracking != nullptr) options.tracking = tracking;
  if (!parsePositive(rate, options.rate)) {
    return vistrelUsageError(&command, "--rate takes a number of bundles per second above 0");
  }
  if (!parsePositive(seconds, options.seconds)) {
    return vistrelUsageError(&command, "--seconds takes a number of seconds above 0");
  }
  if (mirror && noMirror) return vistrelUsageError(&command, "give --mirror or --no-mirror");
  options.mirror = noMirror == 0;
  options.neck = neck != 0;
  options.perfectSync = perfectSync != 0;
  options.presets = noPresets == 0;
  options.move = move != 0;

  const int sources = (camera >= 0 ? 1 : 0) + (sample ? 1 : 0) + (options.files.empty() ? 0 : 1);
  if (sources > 1)
    return vistrelUsageError(&command, "give one source: --camera, --sample or files");
  if (!options.files.empty()) {
    if (mode >= 0) return vistrelUsageError(&command, "--mode applies to cameras, not to files");
    options.source = VmcOptions::Source::Files;
  } else {
    options.source = sample ? VmcOptions::Source::Sample : VmcOptions::Source::Camera;
  }
  options.camera = camera >= 0 ? camera : 0;
  options.mode = mode >= 0 ? mode : 0;
  return VISTREL_RUN;
}

std::string libraryOptions(const VmcOptions& options) {
  if (options.trackFps <= 0) return options.tracking;
  const std::string rate = "fps=" + std::to_string(options.trackFps);
  return options.tracking.empty() ? rate : options.tracking + " " + rate;
}

}  // namespace vistrel
