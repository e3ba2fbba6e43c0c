// How well a run over the sample clip followed the known motion.
#pragma once

#include <array>
#include <vector>

#include <opencv2/core/types.hpp>

#include "sample/sample_clip.h"

namespace vistrel {

constexpr int kSamplePoints = 70;

// One tracked frame, in the clip's own (upright, not mirrored) pixels.
struct SampleMeasurement {
  bool hasFace = false;
  double roll = 0;  // degrees, positive counter-clockwise on screen
  std::array<cv::Point2f, kSamplePoints> points{};
  double ms = 0;
};

struct SampleReport {
  int frames = 0;
  int framesWithFace = 0;
  double rollBaseline = 0;   // the portrait's own roll, measured on the still frames
  double rollErrorMean = 0;  // |measured - (true + baseline)| over moving frames with a face
  double rollErrorMax = 0;
  double pointErrorMean = 0;  // mean point distance / inter-ocular distance, moving frames
  double pointErrorMax = 0;
  double jitterPx = 0;  // RMS over points of the positional standard deviation, still frames
  double msMedian = 0;
  double msP90 = 0;
  std::vector<double> trueRoll;  // per frame, baseline included
};

// The reference points are the mean of the still frames' points; each moving frame's expected
// points are those moved by its transform.
SampleReport evaluateSample(const std::vector<SampleFrame>& clip,
                            const std::vector<SampleMeasurement>& measured);

}  // namespace vistrel
