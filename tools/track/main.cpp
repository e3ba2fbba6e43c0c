// vistrel-track: runs the library's tracking step over image files, a video or the sample clip.
//
//   vistrel-track [--json OUT] [--annotate OUT_DIR] [--report OUT_DIR] [--sample] [INPUT ...]
//
// One JSON line per frame goes to standard output (or OUT). A bad input stops the run before
// anything is written, with exit status 2.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "sample/sample_metrics.h"
#include "track/demo_pictures.h"
#include "track/face_state_report.h"
#include "track/frame_source.h"
#include "track/track_output.h"
#include "track/tracking_run.h"

namespace {

constexpr int kProgressThreshold = 100;

struct Options {
  std::string jsonPath;
  std::string annotateDir;
  std::string reportDir;
  std::string portrait = defaultSamplePortrait();
  bool sample = false;
  std::vector<std::string> inputs;
};

int usage(const char* message) {
  std::fprintf(stderr,
               "vistrel-track: %s\n"
               "usage: vistrel-track [--json OUT] [--annotate OUT_DIR] [--report OUT_DIR] "
               "[--portrait IMAGE] [--sample] [INPUT ...]\n",
               message);
  return 2;
}

bool parse(int argc, char** argv, Options& options, std::string& error) {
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

bool makeDirectory(const std::string& path) {
  std::string partial;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (!partial.empty() && ::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    if (i < path.size()) partial += path[i];
  }
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

SampleMeasurement toMeasurement(const TrackedFrame& frame) {
  SampleMeasurement m;
  m.hasFace = frame.result.hasFace;
  m.roll = frame.roll;
  m.ms = frame.ms;
  for (int k = 0; k < kSamplePoints; ++k) {
    m.points[k] = cv::Point2f(frame.result.points[k].x, frame.result.points[k].y);
  }
  return m;
}

void printReport(const SampleReport& r) {
  std::printf("sample clip: %d frames, a face in %d (%.1f %%)\n", r.frames, r.framesWithFace,
              r.frames > 0 ? 100.0 * r.framesWithFace / r.frames : 0.0);
  std::printf("roll error: mean %.2f deg, max %.2f deg (portrait's own roll %.2f deg)\n",
              r.rollErrorMean, r.rollErrorMax, r.rollBaseline);
  std::printf("point error: mean %.3f, max %.3f of the inter-ocular distance\n", r.pointErrorMean,
              r.pointErrorMax);
  std::printf("jitter on the still frames: %.3f px\n", r.jitterPx);
  std::printf("time per frame: median %.2f ms, p90 %.2f ms\n", r.msMedian, r.msP90);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!parse(argc, argv, options, error)) return usage(error.c_str());

  FrameSource source;
  const bool opened = options.sample ? source.openSample(options.portrait, error)
                                     : source.openFiles(options.inputs, error);
  if (!opened) {
    std::fprintf(stderr, "vistrel-track: %s\n", error.c_str());
    return 2;
  }
  for (const std::string* dir : {&options.annotateDir, &options.reportDir}) {
    if (!dir->empty() && !makeDirectory(*dir)) {
      std::fprintf(stderr, "vistrel-track: %s: cannot create the folder\n", dir->c_str());
      return 2;
    }
  }
  // The JSON goes to a temporary file that replaces OUT only when the run is complete.
  const std::string partialPath = options.jsonPath.empty() ? "" : options.jsonPath + ".partial";
  std::ofstream jsonFile;
  if (!partialPath.empty()) {
    jsonFile.open(partialPath, std::ios::trunc);
    if (!jsonFile) {
      std::fprintf(stderr, "vistrel-track: %s: cannot write\n", options.jsonPath.c_str());
      return 2;
    }
  }
  std::ostream& json = partialPath.empty() ? std::cout : jsonFile;

  TrackingRun run;
  if (!run.start()) {
    std::fprintf(stderr, "vistrel-track: the networks could not be loaded\n");
    return 1;
  }
  const bool progress = source.count() > kProgressThreshold || source.count() < 0;
  std::vector<SampleMeasurement> measurements;
  std::vector<VistrelFaceState> faceStates;
  std::vector<cv::Mat> annotated;
  cv::Mat frame;
  int index = 0;
  for (; source.next(frame); ++index) {
    const TrackedFrame tracked = run.track(frame);
    json << frameJson(index, tracked) << '\n';
    if (!options.annotateDir.empty() || !options.reportDir.empty()) {
      cv::Mat picture = annotate(frame, tracked);
      if (!options.annotateDir.empty()) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%05d.png", index);
        cv::imwrite(options.annotateDir + name, picture);
      }
      if (!options.reportDir.empty()) annotated.push_back(std::move(picture));
    }
    measurements.push_back(toMeasurement(tracked));
    faceStates.push_back(tracked.faceState);
    if (progress && (index + 1) % 50 == 0) {
      std::fprintf(stderr, "vistrel-track: %d frames%s\n", index + 1,
                   source.count() > 0 ? (" of " + std::to_string(source.count())).c_str() : "");
    }
  }
  if (!partialPath.empty()) {
    jsonFile.close();
    if (!jsonFile || std::rename(partialPath.c_str(), options.jsonPath.c_str()) != 0) {
      std::remove(partialPath.c_str());
      std::fprintf(stderr, "vistrel-track: %s: cannot write\n", options.jsonPath.c_str());
      return 2;
    }
  }

  if (!options.reportDir.empty() && !source.sample().empty()) {
    const SampleReport report = evaluateSample(source.sample(), measurements);
    printReport(report);
    std::vector<double> measuredRoll;
    std::vector<bool> hasFace;
    for (const SampleMeasurement& m : measurements) {
      measuredRoll.push_back(m.roll);
      hasFace.push_back(m.hasFace);
    }
    const std::string sheet = options.reportDir + "/contact_sheet.png";
    const std::string plot = options.reportDir + "/roll.png";
    if (writeContactSheet(sheet, annotated, 4, 3) &&
        writeRollPlot(plot, report.trueRoll, measuredRoll, hasFace)) {
      std::printf("pictures: %s, %s\n", sheet.c_str(), plot.c_str());
    }
    writeFaceStateReport(options.reportDir, source.sample(), faceStates, report.trueRoll);
  }
  return 0;
}
