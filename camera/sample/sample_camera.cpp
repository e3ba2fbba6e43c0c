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

// One stream's view of the clip (see clipPlayer in the header).
class ClipPlayer {
 public:
  explicit ClipPlayer(std::shared_ptr<ClipFrameCache> frames) : frames_(std::move(frames)) {}
  // A copy is a player of its own: it neither plays nor shares the picture yet.
  ClipPlayer(const ClipPlayer& other) : frames_(other.frames_) {}
  ClipPlayer& operator=(const ClipPlayer&) = delete;

  cv::Mat operator()(long n) {
    if (!playing_) playing_ = frames_->play();
    frames_->image(static_cast<int>(n % kSampleFrames), picture_);
    return picture_;
  }

 private:
  std::shared_ptr<ClipFrameCache> frames_;
  std::shared_ptr<void> playing_;  // released before frames_, which it refers to
  cv::Mat picture_;
};

}  // namespace

simulated::FrameSource clipPlayer(std::shared_ptr<ClipFrameCache> frames) {
  return ClipPlayer(std::move(frames));
}

simulated::FrameSource sampleClipFrames() {
  // Shared by every copy of the frame source, so that a frame kept for one stream serves every
  // other stream playing at the same time too.
  return clipPlayer(std::make_shared<ClipFrameCache>(
      std::make_shared<const SampleClip>(samplePortrait()), kSampleFrameCacheBytes));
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
