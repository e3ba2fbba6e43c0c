#include "track/track_report.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "sample/head_metrics.h"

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

void printAngleError(const char* name, const vistrel::AngleError& e) {
  std::printf("  %s error: mean %.2f deg, max %.2f deg, slope %.3f\n", name, e.mean, e.max,
              e.slope);
}

void printHeadReport(const char* what, const vistrel::HeadReport& r) {
  std::printf("3-D turns, %s: %d frames, a face in %d\n", what, r.frames, r.framesWithFace);
  printAngleError("yaw", r.yaw);
  printAngleError("pitch", r.pitch);
  std::printf("  roll leak: mean %.2f deg, max %.2f deg\n", r.roll.mean, r.roll.max);
}

// The true angles of every frame: the roll part knows only its roll, the 3-D part all three.
std::vector<HeadAngles> trueAngles(const std::vector<double>& trueRoll,
                                   const std::vector<vistrel::HeadTurn>& turns) {
  constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();
  std::vector<HeadAngles> truth;
  for (double roll : trueRoll) truth.push_back({kUnknown, kUnknown, roll});
  for (const vistrel::HeadTurn& turn : turns) truth.push_back(vistrel::seenAngles(turn));
  return truth;
}

// The 3-D part's frames follow the roll part's.
void reportHeadTurns(size_t first, const std::vector<vistrel::HeadTurn>& turns,
                     const std::vector<TrackedFrame>& frames) {
  std::vector<HeadAngles> smoothed, unsmoothed;
  std::vector<bool> hasFace;
  for (size_t i = first; i < frames.size(); ++i) {
    const VistrelFaceState& s = frames[i].faceState;
    smoothed.push_back({s.yaw, s.pitch, s.roll});
    unsmoothed.push_back(frames[i].unsmoothedAngles);
    hasFace.push_back(s.hasFace != 0);
  }
  printHeadReport("reported pose", vistrel::evaluateHeadTurns(turns, smoothed, hasFace));
  printHeadReport("before smoothing", vistrel::evaluateHeadTurns(turns, unsmoothed, hasFace));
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
    frames_.push_back(tracked);
  }
  sheet_.add(index, annotated);
}

bool TrackReport::finish(const std::vector<SampleFrame>& clip,
                         const std::vector<vistrel::HeadTurn>& headTurns, std::string& error) {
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
  int reacquired = 0, turnedLooks = 0;
  for (const TrackedFrame& f : frames_) {
    reacquired += f.step.reacquired ? 1 : 0;
    turnedLooks += f.step.turnedLooks;
  }
  std::printf(
      "readings that slipped and were acquired afresh: %d; detector looks on turned "
      "frames: %d\n",
      reacquired, turnedLooks);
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
  if (!headTurns.empty()) reportHeadTurns(clip.size(), headTurns, frames_);
  if (!writeFaceStateReport(folder_, clip, faceStates_, trueAngles(report.trueRoll, headTurns))) {
    error = folder_ + ": cannot write the face-state report";
    return false;
  }
  return true;
}

}  // namespace vistrel
