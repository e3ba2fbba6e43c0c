#include "camera/sample/sample_camera.h"

#include "camera/sample/sample_clip.h"
#include "camera/sample/sample_portrait.h"

namespace vistrel::camera::sample {

namespace {

struct Size {
  int width;
  int height;
};
constexpr Size kModeSizes[] = {{640, 480}, {1280, 720}, {1920, 1080}};
constexpr int kModeRates[] = {30, 60};

}  // namespace

simulated::FrameSource sampleClipFrames() {
  // Shared by every copy of the frame source; the stream thread renders one frame per call.
  auto clip = std::make_shared<const SampleClip>(samplePortrait());
  return [clip](long n) { return clip->frame(static_cast<int>(n % kSampleFrames)).image; };
}

std::shared_ptr<CaptureBackend> makeSampleCamera() {
  if (samplePortrait().empty()) return nullptr;

  simulated::SimulatedDevice device;
  device.name = kSampleCameraName;
  device.formats.clear();
  for (const Size& size : kModeSizes) {
    for (int rate : kModeRates) device.formats.push_back({size.width, size.height, "YUY2", rate});
  }
  device.frames = sampleClipFrames();

  auto backend = std::make_shared<simulated::SimulatedBackend>();
  backend->addDevice(std::move(device));
  return backend;
}

}  // namespace vistrel::camera::sample
