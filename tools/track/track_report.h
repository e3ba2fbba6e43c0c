// vistrel-track's --report: a contact sheet of the run and, for the sample clip, how well the
// tracking followed the clip's known motion, in numbers and a roll plot.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "sample/head_renderer.h"
#include "sample/sample_metrics.h"
#include "track/contact_sheet.h"
#include "track/tracking_run.h"
#include "vistrel/vistrel.h"

namespace vistrel {

class TrackReport {
 public:
  // `expectedFrames` as for ContactSheet; `sample` when the run is over the sample clip, whose
  // per-frame measurements are then kept (a few hundred bytes a frame).
  TrackReport(std::string folder, int expectedFrames, bool sample);

  // True when frame `index`'s annotated picture goes into the report.
  bool wantsPicture(int index) const { return sheet_.wants(index); }
  // Takes one tracked frame, and its annotated picture when wantsPicture asked for it.
  void add(int index, const TrackedFrame& tracked, const cv::Mat& annotated);
  // Prints the measures (sample clip only) and writes the pictures into the folder; false with
  // `error` set when a picture cannot be written.
  // headTurns: the turns of the clip's 3-D part, whose frames follow clip's.
  bool finish(const std::vector<SampleFrame>& clip, const std::vector<vistrel::HeadTurn>& headTurns,
              std::string& error);

 private:
  std::string folder_;
  bool sample_;
  ContactSheet sheet_;
  std::vector<SampleMeasurement> measurements_;
  std::vector<VistrelFaceState> faceStates_;
  std::vector<TrackedFrame> frames_;
};

}  // namespace vistrel
