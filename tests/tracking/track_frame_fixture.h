// A tracker with scripted networks on a plain picture, shared by the tracking-step tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "support/scripted_stages.h"
#include "tracking/face_tracker.h"

namespace vistrel {

inline FaceBox box(int x, int y, int side, float score) {
  return FaceBox{x, y, side, side, score};
}

// A tracker with scripted networks on a plain 640 x 480 picture.
class TrackFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Spread over a 100 x 100 crop, with the inner eye corners 39 and 42 level.
    for (int k = 0; k < kFacePointCount; ++k) {
      points_[k] = cv::Point3f(20.0f + k, 30.0f + (k % 7) * 5.0f, 0.5f * k);
    }
    points_[39] = cv::Point3f(35, 40, 1);
    points_[42] = cv::Point3f(65, 40, 2);
  }

  // Installs scripted networks into `tracker` that answer with points_.
  ScriptedLandmarker& script(FaceTracker& tracker, std::deque<std::vector<FaceBox>> frames) {
    auto landmarker = std::make_unique<ScriptedLandmarker>();
    ScriptedLandmarker& handle = *landmarker;
    std::copy(points_, points_ + kFacePointCount, landmarker->points);
    tracker.setStages(std::make_unique<ScriptedDetector>(std::move(frames)), std::move(landmarker));
    return handle;
  }
  ScriptedLandmarker& script(std::deque<std::vector<FaceBox>> frames) {
    return script(tracker_, std::move(frames));
  }

  FaceTracker tracker_;
  FaceResult result_;
  cv::Mat image_ = cv::Mat(480, 640, CV_8UC3, cv::Scalar(40, 80, 120));
  cv::Point3f points_[kFacePointCount];
};

}  // namespace vistrel
