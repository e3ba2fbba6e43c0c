#include "support/head_turn_run.h"

#include "sample/portrait.h"
#include "sample/sample_clip.h"
#include "tracking/face_tracker.h"

namespace vistrel {

HeadTurnRun::HeadTurnRun() {
  const cv::Mat portrait = readPortrait(defaultSamplePortrait());
  if (portrait.empty()) return;
  const vistrel::camera::sample::SampleClip clip(portrait);
  FaceTracker tracker;
  if (!tracker.createNetworks(1)) return;
  renderer_ = vistrel::fitHeadRenderer(tracker, clip.frame(kSampleMovingFrames).image);
  started_ = run_.start();
}

std::vector<TrackedFrame> HeadTurnRun::session(const std::vector<vistrel::HeadTurn>& turns,
                                               const char* options) {
  std::vector<TrackedFrame> frames;
  if (!ready() || !run_.start(false, options)) return frames;
  for (const vistrel::HeadTurn& turn : turns) frames.push_back(run_.track(renderer_->render(turn)));
  return frames;
}

std::vector<TrackedFrame> HeadTurnRun::singles(const std::vector<vistrel::HeadTurn>& turns,
                                               const char* options, int frames) {
  std::vector<TrackedFrame> last;
  if (!ready()) return last;
  for (const vistrel::HeadTurn& turn : turns) {
    const cv::Mat picture = renderer_->render(turn);
    run_.start(false, options);
    TrackedFrame frame;
    for (int i = 0; i < frames; ++i) frame = run_.track(picture);
    last.push_back(frame);
  }
  return last;
}

std::vector<HeadAngles> reportedAngles(const std::vector<TrackedFrame>& frames) {
  std::vector<HeadAngles> angles;
  for (const TrackedFrame& f : frames)
    angles.push_back({f.faceState.yaw, f.faceState.pitch, f.faceState.roll});
  return angles;
}

std::vector<HeadAngles> unsmoothedAngles(const std::vector<TrackedFrame>& frames) {
  std::vector<HeadAngles> angles;
  for (const TrackedFrame& f : frames) angles.push_back(f.unsmoothedAngles);
  return angles;
}

std::vector<bool> framesWithFace(const std::vector<TrackedFrame>& frames) {
  std::vector<bool> faces;
  for (const TrackedFrame& f : frames) faces.push_back(f.faceState.hasFace != 0);
  return faces;
}

}  // namespace vistrel
