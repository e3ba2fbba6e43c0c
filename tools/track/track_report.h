// vistrel-track's --report: how well the run followed the sample clip, in numbers and pictures.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "sample/sample_metrics.h"
#include "track/tracking_run.h"

class TrackReport {
 public:
  explicit TrackReport(std::string folder) : folder_(std::move(folder)) {}

  // Takes one tracked frame and its annotated picture.
  void add(int index, const TrackedFrame& tracked, const cv::Mat& annotated);
  // Prints the measures against the clip's known motion and writes the contact sheet and the
  // roll plot into the folder.
  void finish(const std::vector<SampleFrame>& clip);

 private:
  std::string folder_;
  std::vector<SampleMeasurement> measurements_;
  std::vector<cv::Mat> annotated_;
};
