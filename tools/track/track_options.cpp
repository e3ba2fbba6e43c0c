#include "track/track_options.h"

#include "common/command_operands.h"
#include "sample/sample_clip.h"

namespace vistrel {

namespace {

constexpr const char* kSummary =
    "Tracks the face in image files, one video file, or the built-in sample clip, and writes\n"
    "one JSON line per frame (frame, width, height, hasFace, box, roll, points, ms, pose,\n"
    "blendshapes; with --all-faces also faces).\n";
constexpr const char* kOptionText =
    "  --json OUT          the JSON lines go to OUT instead of standard output\n"
    "  --annotate OUT_DIR  each frame with its face box and points, as OUT_DIR/frame_NNNNN.png\n"
    "  --report OUT_DIR    a contact sheet of the frames; with --sample also the measures\n"
    "                      against the clip's known motion and a roll plot\n"
    "  --sample            track the sample clip (a moving portrait, then the head turning in\n"
    "                      3-D with known yaw and pitch) instead of INPUT files\n"
    "  --portrait IMAGE    the portrait the sample clip is made of\n"
    "  --all-faces         also every detected face on its own (its own crop, nothing carried\n"
    "                      between faces or frames), as \"faces\": [{box, roll, points, pose,\n"
    "                      blendshapes}, ...]; the other keys still describe the one tracked\n"
    "                      face, and --annotate draws them all\n"
    "  --options TEXT      tracking options as the library's Init takes them, for example\n"
    "                      \"detect=lost\" (the low-CPU mode), \"fov=78\" (the camera's\n"
    "                      vertical field of view in degrees; 63 when not given) or\n"
    "                      \"fps=10\" (at most 10 frames a second tracked: a video's\n"
    "                      frames at its own rate, images and the sample clip at 30 a\n"
    "                      second; the lines of frames left out repeat the last result\n"
    "                      with \"tracked\":false)\n";
constexpr const char* kNotes =
    "Images whose header claims more than 100 megapixels are refused before decoding.\n"
    "Exit status: 0 done; 1 a failure while running (for example a write that failed);\n"
    "2 a usage error or an input refused before anything was tracked; 3 partial: every\n"
    "output was written, but an input was cut short or damaged (an image decoded only in\n"
    "part, a video that ended before the frames its header declares).\n";

}  // namespace

int parseTrackOptions(int argc, char** argv, TrackOptions& options) {
  const std::string defaultPortrait = defaultSamplePortrait();
  const char* json = nullptr;
  const char* annotate = nullptr;
  const char* report = nullptr;
  const char* portrait = defaultPortrait.c_str();
  const char* tracking = nullptr;
  int sample = 0;
  int allFaces = 0;
  const VistrelOption table[] = {
      {"--json", VISTREL_OPTION_TEXT, &json, 0, 0},
      {"--annotate", VISTREL_OPTION_TEXT, &annotate, 0, 0},
      {"--report", VISTREL_OPTION_TEXT, &report, 0, 0},
      {"--portrait", VISTREL_OPTION_TEXT, &portrait, 0, 0},
      {"--options", VISTREL_OPTION_TEXT, &tracking, 0, 0},
      {"--sample", VISTREL_OPTION_FLAG, &sample, 0, 0},
      {"--all-faces", VISTREL_OPTION_FLAG, &allFaces, 0, 0},
  };
  const VistrelCommand command = {"vistrel-track",
                                  "[--json OUT] [--annotate OUT_DIR] [--report OUT_DIR] "
                                  "[--portrait IMAGE] [--options TEXT] [--sample] [--all-faces] "
                                  "[INPUT ...]",
                                  kSummary,
                                  kOptionText,
                                  kNotes,
                                  table,
                                  static_cast<int>(sizeof table / sizeof table[0]),
                                  -1};
  const int status = parseCommandOperands(command, argc, argv, options.inputs);
  if (status != VISTREL_RUN) return status;

  options.jsonPath = json != nullptr ? json : "";
  options.annotateDir = annotate != nullptr ? annotate : "";
  options.reportDir = report != nullptr ? report : "";
  options.portrait = portrait;
  options.tracking = tracking != nullptr ? tracking : "";
  options.sample = sample != 0;
  options.allFaces = allFaces != 0;
  if (options.sample && !options.inputs.empty()) {
    return vistrelUsageError(&command, "--sample takes no INPUT");
  }
  if (!options.sample && options.inputs.empty())
    return vistrelUsageError(&command, "no INPUT given");
  return VISTREL_RUN;
}

}  // namespace vistrel
