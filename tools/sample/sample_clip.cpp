#include "sample/sample_clip.h"

#include "camera/sample/sample_portrait.h"
#include "sample/portrait.h"

namespace vistrel {

std::vector<SampleFrame> makeSampleClip(const cv::Mat& portrait) {
  std::vector<SampleFrame> clip;
  if (portrait.empty()) return clip;
  const vistrel::camera::sample::SampleClip frames(portrait);
  for (int i = 0; i < vistrel::camera::sample::kSampleFrames; ++i) clip.push_back(frames.frame(i));
  return clip;
}

std::vector<SampleFrame> makeSampleClip(const std::string& portraitPath) {
  if (portraitPath.empty()) return makeSampleClip(vistrel::camera::sample::samplePortrait());
  return makeSampleClip(readPortrait(portraitPath));
}

}  // namespace vistrel
