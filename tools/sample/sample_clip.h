// The built-in sample clip for demos and tests, made from a portrait file. The clip itself is
// the library's (camera/sample/sample_clip.h), which its sample camera plays from the portrait
// built into it.
#pragma once

#include <string>
#include <vector>

#include "camera/sample/sample_clip.h"

namespace vistrel {

using vistrel::camera::sample::kSampleHeight;
using vistrel::camera::sample::kSampleMovingFrames;
using vistrel::camera::sample::kSampleStillFrames;
using vistrel::camera::sample::kSampleWidth;
using vistrel::camera::sample::SampleFrame;

// The portrait the clip is made of (astronaut.png of the test data).
std::string defaultSamplePortrait();

// 150 moving frames (roll sweeping -25 to +25 degrees and back, shifts up to +-60 px, scale 0.8
// to 1.2), then 30 still frames with Gaussian sensor noise of sigma 2. Empty when the portrait
// cannot be read. The noise is seeded, so every run makes the same clip.
std::vector<SampleFrame> makeSampleClip(const std::string& portraitPath);

}  // namespace vistrel
