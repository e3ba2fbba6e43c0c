// The sample clip's part that turns in 3-D: the sample portrait's face on the canonical face,
// turned in yaw and pitch by known angles (head_renderer.h), made at run time from the
// portrait's own face mesh.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "sample/head_renderer.h"

namespace vistrel {

class FaceTracker;

// The field of view the head clip is drawn through: the tracker's default camera.
constexpr double kHeadClipFovDegrees = 63.0;

struct HeadFrame {
  cv::Mat image;  // BGR, the size of the still sample frame
  HeadTurn turn;
};

// A sweep of one angle (yaw, pitch or roll, picked by `angle`) through `stops` in steps of
// about `step` degrees: first frame at stops[0], every stop included once.
std::vector<HeadTurn> sweep(double HeadAngles::*angle, const std::vector<double>& stops,
                            double step, bool mirrored = false);

// The turns of the clip: a yaw sweep 0 -> +35 -> -35 -> 0 in 2.5-degree steps, a pitch sweep
// 0 -> +20 -> -20 -> 0 in 2-degree steps, a loop through yaw +-30 and pitch +-15 together, and
// a yaw sweep in 5-degree steps (the speed of a fast head turn at 30 frames a second), plain and
// mirrored: 188 frames.
std::vector<HeadTurn> headClipTurns();

// The renderer of `stillBgr` (the sample clip's still frame): its texture is the face mesh the
// tracker finds there (a few frames on the picture, so that its crop is upright), its head
// centre the canonical origin the pose solver places there. Nothing when no face is found.
std::optional<HeadRenderer> fitHeadRenderer(FaceTracker& tracker, const cv::Mat& stillBgr,
                                            double fovDegrees = kHeadClipFovDegrees);

// The clip's frames drawn by `renderer`.
std::vector<HeadFrame> renderHeadClip(const HeadRenderer& renderer,
                                      const std::vector<HeadTurn>& turns);

}  // namespace vistrel
