// Box hold and two-stage adaptive point smoothing of the tracking result.
#pragma once

#include <vector>

#include <opencv2/core/types.hpp>

// Independent scalar channels, each a speed-dependent low-pass driving a one-state Kalman step.
class ScalarSmootherBank {
 public:
  void update(const float* input, float* output, int count, float processNoise, float frequency,
              float minCutoff, float beta, float derivativeCutoff, float linearSpeedWeight,
              float quadraticSpeedWeight);
  // (state: variance, initialized, previous, speed; the landmarks helper lays it out)
};

class LandmarkFilter {
 public:
  // Smooths count (x, y) points in place.
  void smoothPoints(cv::Point2f* points, int count);
  // Replaces box by the held box while they overlap by more than threshold; returns the overlap.
  float smoothBox(cv::Rect& box, float threshold);
};
