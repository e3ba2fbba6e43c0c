// Pictures of the sample portrait's head turned in 3-D by known angles (sample/head_clip.h),
// tracked as vistrel-track tracks them: the tracking step, then the face state with its filters.
#pragma once

#include <optional>
#include <vector>

#include "sample/head_clip.h"
#include "sample/head_metrics.h"
#include "track/tracking_run.h"

namespace vistrel {

class HeadTurnRun {
 public:
  // Loads the networks and textures the head from the sample clip's still frame.
  HeadTurnRun();
  // False when the networks or the portrait's face could not be had.
  bool ready() const { return renderer_.has_value() && started_; }
  const vistrel::HeadRenderer& renderer() const { return *renderer_; }

  // The turns as one session, a frame each, 1/30 s apart; `options` as Init takes them.
  std::vector<TrackedFrame> session(const std::vector<vistrel::HeadTurn>& turns,
                                    const char* options = nullptr);
  // Each turn on its own: a new session that sees the picture for `frames` frames; the last
  // frame's reading.
  std::vector<TrackedFrame> singles(const std::vector<vistrel::HeadTurn>& turns,
                                    const char* options = nullptr, int frames = 3);

 private:
  std::optional<vistrel::HeadRenderer> renderer_;
  TrackingRun run_;
  bool started_ = false;
};

// The reported (smoothed) angles of frames, and whether each had a face.
std::vector<HeadAngles> reportedAngles(const std::vector<TrackedFrame>& frames);
std::vector<HeadAngles> unsmoothedAngles(const std::vector<TrackedFrame>& frames);
std::vector<bool> framesWithFace(const std::vector<TrackedFrame>& frames);

}  // namespace vistrel
