#include "track/face_state_report.h"

#include <cmath>
#include <cstdio>
#include <fstream>

#include "track/degrees_plot.h"

namespace vistrel {

namespace {

// Still frames right after the clip's jump from -25 degrees back to upright, left out of the
// jitter while the smoothing catches up.
constexpr size_t kSettlingFrames = 10;

bool writePosePlot(const std::string& path, const std::vector<VistrelFaceState>& states,
                   const std::vector<HeadAngles>& truth) {
  const size_t n = states.size();
  if (n < 2) return false;
  DegreesPlot plot(n);
  struct Curve {
    float VistrelFaceState::*angle;
    double HeadAngles::*truth;
    cv::Scalar colour;  // BGR
    cv::Scalar truthColour;
  };
  const Curve curves[] = {
      {&VistrelFaceState::yaw, &HeadAngles::yaw, cv::Scalar(0, 0, 220), cv::Scalar(190, 190, 255)},
      {&VistrelFaceState::pitch, &HeadAngles::pitch, cv::Scalar(0, 160, 0),
       cv::Scalar(170, 230, 170)},
      {&VistrelFaceState::roll, &HeadAngles::roll, cv::Scalar(220, 80, 0),
       cv::Scalar(245, 210, 180)}};
  for (size_t i = 1; i < n && i < truth.size(); ++i) {
    for (const Curve& c : curves) {
      const double before = truth[i - 1].*c.truth, after = truth[i].*c.truth;
      if (std::isfinite(before) && std::isfinite(after))
        plot.step(i, before, after, c.truthColour, 4);
    }
  }
  for (size_t i = 1; i < n; ++i) {
    if (!states[i - 1].hasFace || !states[i].hasFace) continue;
    for (const Curve& c : curves)
      plot.step(i, states[i - 1].*c.angle, states[i].*c.angle, c.colour, 1);
  }
  plot.title(
      "head pose (degrees): yaw (red), pitch (green), roll (blue); the truth in pale colours",
      0.45);
  return plot.write(path);
}

double spread(const std::vector<double>& values) {
  if (values.empty()) return 0.0;
  double mean = 0.0, squares = 0.0;
  for (double v : values) mean += v / values.size();
  for (double v : values) squares += (v - mean) * (v - mean) / values.size();
  return std::sqrt(squares);
}

}  // namespace

bool writeFaceStateReport(const std::string& dir, const std::vector<SampleFrame>& clip,
                          const std::vector<VistrelFaceState>& states,
                          const std::vector<HeadAngles>& truth) {
  static const char* const names[VISTREL_ARKIT_COUNT] = VISTREL_ARKIT_NAMES;
  std::vector<double> yaw, pitch;
  const VistrelFaceState* still = nullptr;
  size_t stillSeen = 0;
  for (size_t i = 0; i < states.size() && i < clip.size(); ++i) {
    if (!clip[i].still) continue;
    if (++stillSeen <= kSettlingFrames || !states[i].hasFace) continue;
    yaw.push_back(states[i].yaw);
    pitch.push_back(states[i].pitch);
    still = &states[i];
  }
  std::string text;
  char line[160];
  std::snprintf(line, sizeof line,
                "pose jitter on the still frames: yaw %.3f deg, pitch %.3f deg (sd over %zu)\n",
                spread(yaw), spread(pitch), yaw.size());
  text += line;
  if (still != nullptr) {
    std::snprintf(line, sizeof line,
                  "still frame %u: yaw %.2f, pitch %.2f, roll %.2f deg; translation (%.1f, %.1f, "
                  "%.1f) cm; fit %.2f cm\n",
                  still->frame, still->yaw, still->pitch, still->roll, still->translation[0],
                  still->translation[1], still->translation[2], still->fitError);
    text += line;
    for (int k = 0; k < VISTREL_ARKIT_COUNT; ++k) {
      std::snprintf(line, sizeof line, "  %-19s %.3f\n", names[k], still->arkit[k]);
      text += line;
    }
  }
  std::fputs(text.c_str(), stdout);
  std::ofstream file(dir + "/face_state.txt", std::ios::trunc);
  file << text;
  const bool plotted = writePosePlot(dir + "/pose.png", states, truth);
  if (plotted) std::printf("pictures: %s/pose.png\n", dir.c_str());
  return plotted && static_cast<bool>(file);
}

}  // namespace vistrel
