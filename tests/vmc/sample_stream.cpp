#include "vmc/sample_stream.h"

#include <cstdio>
#include <string>

#include "vistrel/vistrel.h"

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

void perfectSyncWithNeck(VmcStreamExpectation& e) {
  e.bones = {"Neck", "Head"};
  const char* const names[] = VISTREL_ARKIT_NAMES;
  for (std::string clip : names) {
    clip[0] = static_cast<char>(clip[0] - 'a' + 'A');
    e.blends.push_back(clip);
  }
  e.clipRoll.clear();  // the roll is checked on the Head alone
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
