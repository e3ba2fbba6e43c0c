// The built-in sample clip: a portrait moved by known transforms, for demos and tests.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

struct SampleFrame {
  cv::Mat image;     // 640 x 480, BGR, upright
  double roll = 0;   // degrees the portrait is turned by, positive counter-clockwise on screen
  double scale = 1;  // relative to the still frames
  cv::Point2d shift;
  cv::Mat fromStill;  // 2 x 3 doubles: still-frame pixels -> this frame's pixels
  bool still = false;
};

constexpr int kSampleWidth = 640;
constexpr int kSampleHeight = 480;
constexpr int kSampleMovingFrames = 150;
constexpr int kSampleStillFrames = 30;

// The portrait the clip is made of (astronaut.png of the test data).
std::string defaultSamplePortrait();

// 150 moving frames (roll sweeping -25 to +25 degrees and back, shifts up to +-60 px, scale 0.8
// to 1.2), then 30 still frames with Gaussian sensor noise of sigma 2. Empty when the portrait
// cannot be read. The noise is seeded, so every run makes the same clip.
std::vector<SampleFrame> makeSampleClip(const std::string& portraitPath);
