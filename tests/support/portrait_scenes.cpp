#include "support/portrait_scenes.h"

#include <opencv2/imgproc.hpp>

#include "geometry/face_geometry.h"
#include "sample/portrait.h"
#include "sample/sample_clip.h"

namespace vistrel {

namespace {

const cv::Scalar kBackground(90, 90, 90);
constexpr double kPortraitScale = 0.75;
// Sizes at which the detector finds both faces of a two-face canvas; with the face seen from the
// side, its box is wider than the frontal one and scores about as high, so the first-face rule
// picks it.
constexpr double kFrontalBesideSmaller = 0.6;
constexpr double kSmallerScale = 0.3;
constexpr double kFrontalBesideSideView = 0.4;
constexpr double kSideViewScale = 0.9;

cv::Mat toRgb(const cv::Mat& bgr) {
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  return rgb;
}

// The portrait as a plane turned steeply about its vertical axis, its left edge away from the
// viewer: 180 pixels wide at scale 1, the far edge shortened by an eighth.
cv::Mat seenFromTheSide(const cv::Mat& portrait, double scale) {
  const float w = static_cast<float>(portrait.cols), h = static_cast<float>(portrait.rows);
  const float width = 180.0f * static_cast<float>(scale), height = h * static_cast<float>(scale);
  const cv::Point2f from[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  const cv::Point2f to[4] = {{0, 0.06f * height}, {width, 0}, {width, height}, {0, 0.94f * height}};
  cv::Mat out;
  cv::warpPerspective(portrait, out, cv::getPerspectiveTransform(from, to),
                      cv::Size(static_cast<int>(width), static_cast<int>(height)), cv::INTER_LINEAR,
                      cv::BORDER_CONSTANT, kBackground);
  return out;
}

cv::Mat resized(const cv::Mat& image, double scale) {
  cv::Mat out;
  cv::resize(image, out, cv::Size(), scale, scale, cv::INTER_AREA);
  return out;
}

}  // namespace

PortraitScenes::PortraitScenes() : portrait_(readPortrait(defaultSamplePortrait())) {}

cv::Mat PortraitScenes::turned(double degrees) const {
  const cv::Size canvas(640, 480);
  cv::Mat m = rotationMatrix(cv::Point2f(portrait_.cols * 0.5f, portrait_.rows * 0.5f), degrees,
                             kPortraitScale);
  m.at<double>(0, 2) += (canvas.width - portrait_.cols) * 0.5;
  m.at<double>(1, 2) += (canvas.height - portrait_.rows) * 0.5;
  cv::Mat out;
  cv::warpAffine(portrait_, out, m, canvas, cv::INTER_LINEAR, cv::BORDER_CONSTANT, kBackground);
  return toRgb(out);
}

TwoFaceScene PortraitScenes::withSecondFace(SecondFace kind, bool secondOnTheLeft) const {
  cv::Mat canvas(480, 640, CV_8UC3, kBackground);
  const bool smaller = kind == SecondFace::smaller;
  const cv::Mat frontal =
      resized(portrait_, smaller ? kFrontalBesideSmaller : kFrontalBesideSideView);
  const cv::Mat second =
      smaller ? resized(portrait_, kSmallerScale) : seenFromTheSide(portrait_, kSideViewScale);
  const int margin = 20;
  TwoFaceScene scene;
  const cv::Mat& first = secondOnTheLeft ? second : frontal;
  const cv::Mat& next = secondOnTheLeft ? frontal : second;
  const cv::Rect a(margin, margin / 2, first.cols, first.rows);
  const cv::Rect b(a.br().x + margin, margin / 2, next.cols, next.rows);
  first.copyTo(canvas(a));
  next.copyTo(canvas(b));
  scene.frontal = secondOnTheLeft ? b : a;
  scene.second = secondOnTheLeft ? a : b;
  scene.rgb = toRgb(canvas);
  return scene;
}

std::vector<double> sweepAngles() {
  std::vector<double> angles;
  for (int a = 0; a < 30; a += 5) angles.push_back(a);
  for (int a = 30; a > -30; a -= 5) angles.push_back(a);
  for (int a = -30; a <= 0; a += 5) angles.push_back(a);
  return angles;
}

}  // namespace vistrel
