#include "camera/sample/sample_camera.h"

#include "camera/camera_list.h"
#include "camera/sample/sample_clip.h"
#include "camera/sample/sample_portrait.h"

namespace vtcamera::sample {

namespace {

constexpr std::uint32_t kFourccYuy2 = 0x32595559;  // what webcams commonly offer
constexpr int kScreenBits = 24;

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

std::shared_ptr<CaptureFramework> makeSampleCamera() {
  if (samplePortrait().empty()) return nullptr;

  simulated::Device device;
  device.friendlyName = utf8ToUtf16(kSampleCameraName);
  device.mediaTypes.clear();
  for (const Size& size : kModeSizes) {
    for (int rate : kModeRates) {
      device.mediaTypes.push_back(simulated::videoInfoType(fourccSubtype(kFourccYuy2), size.width,
                                                           size.height, 10000000 / rate));
    }
  }
  device.frames = sampleClipFrames();

  auto framework = std::make_shared<simulated::SimulatedFramework>();
  framework->addDevice(std::move(device));
  framework->setScreenBitsPerPixel(kScreenBits);
  return framework;
}

}  // namespace vtcamera::sample
