#include "vmc/sample_stream.h"

#include <cstdio>

#include "sample/sample_clip.h"

namespace vistrel {

bool sampleStreamExpectation(VmcStreamExpectation& e, double seconds) {
  const std::vector<SampleFrame> clip = makeSampleClip(defaultSamplePortrait());
  if (clip.empty()) return false;
  e.clipRoll.clear();
  for (const SampleFrame& f : clip) e.clipRoll.push_back(f.roll);
  e.clipFps = kSampleFps;
  e.minRate = 0.8 * kSampleFps;
  e.maxRate = 1.05 * kSampleFps;
  e.minBundles = static_cast<int>(0.5 * seconds * kSampleFps);
  return true;
}

int reportChecks(const std::vector<VmcCheck>& checks) {
  int failed = 0;
  for (const VmcCheck& c : checks) {
    std::printf("%s - %s: %s\n", c.ok ? "ok" : "not ok", c.name.c_str(), c.detail.c_str());
    failed += c.ok ? 0 : 1;
  }
  return failed;
}

}  // namespace vistrel
