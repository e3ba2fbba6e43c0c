#include "camera/sample/sample_camera.h"

#include "camera/sample/clip_frame_cache.h"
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
// The packed moving frames: with the still picture and its noise (under 2 MB) and the frame in
// flight, the camera stays under 64 MB. About 125 of the 150 moving frames fit.
constexpr std::size_t kFrameCacheBytes = std::size_t{56} << 20;

}  // namespace

simulated::FrameSource sampleClipFrames() {
  // Shared by every copy of the frame source, so that a frame rendered for one stream serves
  // every later one too.
  auto frames = std::make_shared<ClipFrameCache>(
      std::make_shared<const SampleClip>(samplePortrait()), kFrameCacheBytes);
  return [frames](long n) { return frames->image(static_cast<int>(n % kSampleFrames)); };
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
