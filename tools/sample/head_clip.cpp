#include "sample/head_clip.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "face_state/canonical_face.h"
#include "face_state/head_pose_solver.h"
#include "tracking/face_tracker.h"

namespace vistrel {

namespace {

constexpr int kFitFrames = 4;
// The face is drawn this tall (its detector box, in picture heights), in the picture's middle:
// a webcam user's face, which the camera sees from the front, not from below.
constexpr double kFaceHeight = 0.42;

// The face mesh the tracker finds on `rgb` after a few frames; false without a face.
bool fitMesh(FaceTracker& tracker, const cv::Mat& rgb) {
  tracker.reset();
  FaceResult result;
  for (int i = 0; i < kFitFrames; ++i) tracker.track(rgb, result);
  return tracker.hasMesh();
}

// `bgr` moved and scaled so that the face of `mesh` is kFaceHeight tall in the middle.
cv::Mat centredOnFace(const cv::Mat& bgr, const cv::Point3f* mesh) {
  cv::Point2f low(mesh[0].x, mesh[0].y), high = low;
  for (int i = 1; i < kCanonicalPointCount; ++i) {
    low = cv::Point2f(std::min(low.x, mesh[i].x), std::min(low.y, mesh[i].y));
    high = cv::Point2f(std::max(high.x, mesh[i].x), std::max(high.y, mesh[i].y));
  }
  const double scale = kFaceHeight * bgr.rows / std::max(1.0f, high.y - low.y);
  const cv::Point2f centre = 0.5f * (low + high);
  const cv::Mat m = (cv::Mat_<double>(2, 3) << scale, 0, 0.5 * bgr.cols - scale * centre.x, 0,
                     scale, 0.5 * bgr.rows - scale * centre.y);
  cv::Mat out;
  cv::warpAffine(bgr, out, m, bgr.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  return out;
}

}  // namespace

std::vector<HeadTurn> sweep(double HeadAngles::*angle, const std::vector<double>& stops,
                            double step, bool mirrored) {
  std::vector<HeadTurn> turns;
  if (stops.empty() || !(step > 0)) return turns;
  HeadTurn turn;
  turn.mirrored = mirrored;
  turn.angles.*angle = stops[0];
  turns.push_back(turn);
  for (size_t i = 1; i < stops.size(); ++i) {
    const double span = stops[i] - stops[i - 1];
    const int steps = static_cast<int>(std::lround(std::abs(span) / step));
    for (int k = 1; k <= steps; ++k) {
      turn.angles.*angle = stops[i - 1] + span * k / steps;
      turns.push_back(turn);
    }
  }
  return turns;
}

std::vector<HeadTurn> headClipTurns() {
  std::vector<HeadTurn> turns = sweep(&HeadAngles::yaw, {0, 35, -35, 0}, 2.5);
  turns.pop_back();  // the next sweep starts where this one ends
  for (const HeadTurn& t : sweep(&HeadAngles::pitch, {0, 20, -20, 0}, 2.0)) turns.push_back(t);
  turns.pop_back();
  constexpr int kLoopFrames = 36;
  constexpr double kTwoPi = 6.283185307179586;
  for (int i = 0; i < kLoopFrames; ++i) {
    HeadTurn t;
    t.angles.yaw = 30.0 * std::sin(kTwoPi * i / kLoopFrames);
    t.angles.pitch = 15.0 * std::sin(2.0 * kTwoPi * i / kLoopFrames);  // a figure of eight
    turns.push_back(t);
  }
  for (bool mirrored : {false, true}) {
    std::vector<HeadTurn> fast = sweep(&HeadAngles::yaw, {0, 35, -35, 0}, 5.0, mirrored);
    fast.pop_back();
    turns.insert(turns.end(), fast.begin(), fast.end());
  }
  return turns;
}

std::optional<HeadRenderer> fitHeadRenderer(FaceTracker& tracker, const cv::Mat& stillBgr,
                                            double fovDegrees) {
  cv::Mat rgb;
  cv::cvtColor(stillBgr, rgb, cv::COLOR_BGR2RGB);
  if (!fitMesh(tracker, rgb)) return std::nullopt;
  const cv::Mat picture = centredOnFace(stillBgr, tracker.mesh());
  cv::cvtColor(picture, rgb, cv::COLOR_BGR2RGB);
  if (!fitMesh(tracker, rgb)) return std::nullopt;
  CameraModel camera;
  camera.verticalFovDegrees = fovDegrees;
  const HeadPose pose = HeadPoseSolver(camera).solve(tracker.mesh(), rgb.cols, rgb.rows);
  if (!pose.valid) return std::nullopt;
  std::vector<cv::Point2f> texture;
  for (int i = 0; i < kCanonicalPointCount; ++i)
    texture.emplace_back(tracker.mesh()[i].x, tracker.mesh()[i].y);
  HeadRenderer renderer(picture, texture, pose.translation, fovDegrees);
  if (renderer.empty()) return std::nullopt;
  return renderer;
}

std::vector<HeadFrame> renderHeadClip(const HeadRenderer& renderer,
                                      const std::vector<HeadTurn>& turns) {
  std::vector<HeadFrame> frames;
  frames.reserve(turns.size());
  for (const HeadTurn& turn : turns) frames.push_back({renderer.render(turn), turn});
  return frames;
}

}  // namespace vistrel
