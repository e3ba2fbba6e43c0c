#include "sample/sample_clip.h"

#include "sample/portrait.h"

namespace vistrel {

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
  const vistrel::camera::sample::SampleClip frames(portrait);
  for (int i = 0; i < vistrel::camera::sample::kSampleFrames; ++i) clip.push_back(frames.frame(i));
  return clip;
}

}  // namespace vistrel
