// Box hold and two-stage adaptive point smoothing of the tracking result.
#pragma once

#include <vector>

#include <opencv2/core/types.hpp>

#include "landmarks/smoother_parameters.h"

namespace vistrel {

// Independent scalar channels, each a speed-dependent low-pass driving a one-state Kalman step.
// The first update fixes the channel count. An update with a different count re-seeds the bank
// for the new count, as if it were the first: every channel restarts from its input, so no
// state of an unrelated channel layout leaks into the new one and nothing is read out of range.
class ScalarSmootherBank {
 public:
  // One call of the fixed rate the settings assume (see SmootherParameters::frequency).
  void update(const float* input, float* output, int count, const SmootherSettings& settings);

  bool initialized() const { return initialized_ != 0; }
  int channelCount() const { return static_cast<int>(previous_.size()); }
  float variance(int channel) const { return variance_[channel]; }

 private:
  void seed(const float* input, int count);

  std::vector<float> variance_;
  int initialized_ = 0;
  std::vector<float> previous_;
  std::vector<float> speed_;
};

// Both smoothing stages use the same settings; by default the tracking step's, which assume
// 30 calls a second however fast frames arrive.
class LandmarkFilter {
 public:
  explicit LandmarkFilter(const SmootherSettings& settings = SmootherSettings::tracking())
      : settings_(settings) {}

  // Smooths count (x, y) points in place; nothing for a null array or a count of 0 or less.
  void smoothPoints(cv::Point2f* points, int count);
  // Replaces box by the held box while they overlap by more than threshold; returns the overlap.
  float smoothBox(cv::Rect& box, float threshold);

  const ScalarSmootherBank& stageA() const { return stageA_; }
  const ScalarSmootherBank& stageB() const { return stageB_; }
  const SmootherSettings& settings() const { return settings_; }

 private:
  SmootherSettings settings_;
  ScalarSmootherBank stageA_;
  ScalarSmootherBank stageB_;
  bool hasStableBox_ = false;
  cv::Rect stableBox_;
  std::vector<float> scratch_;  // grows once to the channel count, then reused
};

}  // namespace vistrel
