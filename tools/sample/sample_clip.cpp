#include "sample/sample_clip.h"

#include "sample/portrait.h"

#ifndef VISTREL_TESTDATA_DIR
#define VISTREL_TESTDATA_DIR "testdata"
#endif

std::string defaultSamplePortrait() {
  return std::string(VISTREL_TESTDATA_DIR) + "/astronaut.png";
}

std::vector<SampleFrame> makeSampleClip(const std::string& portraitPath) {
  std::vector<SampleFrame> clip;
  const cv::Mat portrait = readPortrait(portraitPath);
  if (portrait.empty()) return clip;
  const vtcamera::sample::SampleClip frames(portrait);
  for (int i = 0; i < vtcamera::sample::kSampleFrames; ++i) clip.push_back(frames.frame(i));
  return clip;
}
