// vistrel-track: runs the library's tracking step over image files, a video or the sample clip.
//
//   vistrel-track [--json OUT] [--annotate OUT_DIR] [--report OUT_DIR] [--sample] [INPUT ...]
//
// One JSON line per frame goes to standard output (or OUT). A bad input stops the run before
// anything is written, with exit status 2.
#include <cstdio>
#include <memory>
#include <string>

#include "track/annotation_writer.h"
#include "track/frame_source.h"
#include "track/json_sink.h"
#include "track/track_options.h"
#include "track/track_output.h"
#include "track/track_report.h"
#include "track/tracking_run.h"

namespace {

constexpr int kProgressThreshold = 100;

int fail(int status, const std::string& message) {
  std::fprintf(stderr, "vistrel-track: %s\n", message.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  TrackOptions options;
  std::string error;
  if (!parseTrackOptions(argc, argv, options, error)) return trackUsageError(error.c_str());

  FrameSource source;
  const bool opened = options.sample ? source.openSample(options.portrait, error)
                                     : source.openFiles(options.inputs, error);
  if (!opened) return fail(2, error);
  for (const std::string* dir : {&options.annotateDir, &options.reportDir}) {
    if (!dir->empty() && !makeDirectory(*dir)) return fail(2, *dir + ": cannot create the folder");
  }
  JsonSink json;
  if (!json.open(options.jsonPath, error)) return fail(2, error);

  TrackingRun run;
  if (!run.start()) return fail(1, "the networks could not be loaded");
  std::unique_ptr<AnnotationWriter> annotations;
  if (!options.annotateDir.empty())
    annotations = std::make_unique<AnnotationWriter>(options.annotateDir);
  std::unique_ptr<TrackReport> report;
  if (!options.reportDir.empty()) report = std::make_unique<TrackReport>(options.reportDir);

  const bool progress = source.count() > kProgressThreshold || source.count() < 0;
  cv::Mat frame;
  for (int index = 0; source.next(frame); ++index) {
    const TrackedFrame tracked = run.track(frame);
    json.writeLine(frameJson(index, tracked));
    if (annotations || report) {
      const cv::Mat picture = annotate(frame, tracked);
      if (annotations) annotations->write(index, picture);
      if (report) report->add(index, tracked, picture);
    }
    if (progress && (index + 1) % 50 == 0) {
      std::fprintf(stderr, "vistrel-track: %d frames%s\n", index + 1,
                   source.count() > 0 ? (" of " + std::to_string(source.count())).c_str() : "");
    }
  }
  if (!json.finish(error)) return fail(2, error);
  if (report) report->finish(source.sample());
  return 0;
}
