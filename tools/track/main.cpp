// vistrel-track: runs the library's tracking step over image files, a video or the sample clip.
//
//   vistrel-track [--json OUT] [--annotate OUT_DIR] [--report OUT_DIR] [--sample] [--all-faces]
//                 [INPUT ...]
//
// One JSON line per frame goes to standard output (or OUT). A bad input stops the run before
// anything is written, with exit status 2; a failed write stops it with status 1; a damaged input
// is tracked as far as it reads, with a warning and status 3 (see --help).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/command_line.h"
#include "track/annotation_writer.h"
#include "track/frame_source.h"
#include "track/json_sink.h"
#include "track/track_options.h"
#include "track/track_output.h"
#include "track/track_report.h"
#include "track/tracking_run.h"

namespace vistrel {

namespace {

constexpr int kProgressThreshold = 100;

int fail(int status, const std::string& message) {
  std::fprintf(stderr, "vistrel-track: %s\n", message.c_str());
  return status;
}

}  // namespace

}  // namespace vistrel

using namespace vistrel;

int main(int argc, char** argv) {
  TrackOptions options;
  const int parsed = parseTrackOptions(argc, argv, options);
  if (parsed != VISTREL_RUN) return parsed;

  std::string error;
  FrameSource source;
  const bool opened = options.sample ? source.openSample(options.portrait, error)
                                     : source.openFiles(options.inputs, error);
  if (!opened) return fail(VISTREL_EXIT_USAGE, error);
  for (const std::string* dir : {&options.annotateDir, &options.reportDir}) {
    if (!dir->empty() && !makeDirectory(*dir)) {
      return fail(VISTREL_EXIT_USAGE, *dir + ": cannot create the folder");
    }
  }
  JsonSink json;
  if (!json.open(options.jsonPath, error)) return fail(VISTREL_EXIT_USAGE, error);

  TrackingRun run;
  if (!run.start(options.allFaces, options.tracking.c_str()))
    return fail(VISTREL_EXIT_FAILURE, "the networks could not be loaded");
  std::unique_ptr<AnnotationWriter> annotations;
  if (!options.annotateDir.empty()) {
    annotations = std::make_unique<AnnotationWriter>(options.annotateDir);
  }
  std::unique_ptr<TrackReport> report;
  if (!options.reportDir.empty()) {
    report = std::make_unique<TrackReport>(options.reportDir, source.count(), options.sample);
  }

  const bool progress = source.count() > kProgressThreshold || source.count() < 0;
  cv::Mat frame;
  for (int index = 0; source.next(frame); ++index) {
    const TrackedFrame tracked = run.track(frame, source.frameTime(index));
    if (!json.writeLine(frameJson(index, tracked), error)) return fail(VISTREL_EXIT_FAILURE, error);
    const bool forReport = report && report->wantsPicture(index);
    const cv::Mat picture = annotations || forReport ? annotate(frame, tracked) : cv::Mat();
    if (annotations && !annotations->write(index, picture, error)) {
      return fail(VISTREL_EXIT_FAILURE, error);
    }
    if (report) report->add(index, tracked, picture);
    if (progress && (index + 1) % 50 == 0) {
      std::fprintf(stderr, "vistrel-track: %d frames%s\n", index + 1,
                   source.count() > 0 ? (" of " + std::to_string(source.count())).c_str() : "");
    }
  }
  if (!json.finish(error)) return fail(VISTREL_EXIT_FAILURE, error);
  if (report && !report->finish(source.sample(), source.headTurns(), error))
    return fail(VISTREL_EXIT_FAILURE, error);
  // The report's lines went to standard output too; they count only once they are out.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    return fail(VISTREL_EXIT_FAILURE,
                std::string("standard output: cannot write: ") + std::strerror(errno));
  }
  return source.partial() ? kTrackExitPartial : VISTREL_EXIT_OK;
}
