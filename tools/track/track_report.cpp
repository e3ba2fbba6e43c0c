#include "track/track_report.h"

#include <cstdio>

#include "track/face_state_report.h"
#include "track/roll_plot.h"

namespace vistrel {

namespace {

constexpr int kSheetColumns = 4;
constexpr int kSheetRows = 3;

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

TrackReport::TrackReport(std::string folder, int expectedFrames, bool sample)
    : folder_(std::move(folder)),
      sample_(sample),
      sheet_(expectedFrames, kSheetColumns, kSheetRows) {}

void TrackReport::add(int index, const TrackedFrame& tracked, const cv::Mat& annotated) {
  if (sample_) {
    measurements_.push_back(toMeasurement(tracked));
    faceStates_.push_back(tracked.faceState);
  }
  sheet_.add(index, annotated);
}

bool TrackReport::finish(const std::vector<SampleFrame>& clip, std::string& error) {
  const std::string sheet = folder_ + "/contact_sheet.png";
  if (!sheet_.write(sheet)) {
    error = sheet + ": cannot write the contact sheet";
    return false;
  }
  if (!sample_ || clip.empty()) {
    std::printf("pictures: %s\n", sheet.c_str());
    return true;
  }
  const SampleReport report = evaluateSample(clip, measurements_);
  printReport(report);
  std::vector<double> measuredRoll;
  std::vector<bool> hasFace;
  for (const SampleMeasurement& m : measurements_) {
    measuredRoll.push_back(m.roll);
    hasFace.push_back(m.hasFace);
  }
  const std::string plot = folder_ + "/roll.png";
  if (!writeRollPlot(plot, report.trueRoll, measuredRoll, hasFace)) {
    error = plot + ": cannot write the roll plot";
    return false;
  }
  std::printf("pictures: %s, %s\n", sheet.c_str(), plot.c_str());
  if (!writeFaceStateReport(folder_, clip, faceStates_, report.trueRoll)) {
    error = folder_ + ": cannot write the face-state report";
    return false;
  }
  return true;
}

}  // namespace vistrel
