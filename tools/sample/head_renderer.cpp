#include "sample/head_renderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "face_state/canonical_face.h"

namespace vistrel {

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
// The background is the picture with its face painted over in the face's mean colour and
// blurred this much: the room, hair and ears stay, and no second face is left behind the
// turned one for the detector to find.
constexpr double kBackgroundBlur = 4.0;
constexpr int kFaceMargin = 6;  // pixels painted over beyond the face's outline

cv::Mat faceless(const cv::Mat& picture, const std::vector<cv::Point2f>& texture) {
  std::vector<cv::Point> outline;
  cv::convexHull(std::vector<cv::Point>(texture.begin(), texture.end()), outline);
  cv::Mat face(picture.size(), CV_8U, cv::Scalar(0));
  cv::fillConvexPoly(face, outline, cv::Scalar(255));
  cv::dilate(face, face, cv::Mat(), cv::Point(-1, -1), kFaceMargin);
  cv::Mat out = picture.clone();
  out.setTo(cv::mean(picture, face), face);
  cv::GaussianBlur(out, out, cv::Size(), kBackgroundBlur);
  return out;
}

// The triangle's pixels nearer than the depth buffer get the texture position their corners
// give, interpolated across the triangle.
void fillTriangle(const cv::Point2d (&at)[3], const double (&depth)[3], const cv::Point2f (&uv)[3],
                  cv::Mat& nearest, cv::Mat& mapX, cv::Mat& mapY) {
  const double area =
      (at[1].x - at[0].x) * (at[2].y - at[0].y) - (at[2].x - at[0].x) * (at[1].y - at[0].y);
  if (std::abs(area) < 1e-9) return;
  const int x0 = std::max(0, static_cast<int>(std::floor(std::min({at[0].x, at[1].x, at[2].x}))));
  const int x1 = std::min(nearest.cols - 1,
                          static_cast<int>(std::ceil(std::max({at[0].x, at[1].x, at[2].x}))));
  const int y0 = std::max(0, static_cast<int>(std::floor(std::min({at[0].y, at[1].y, at[2].y}))));
  const int y1 = std::min(nearest.rows - 1,
                          static_cast<int>(std::ceil(std::max({at[0].y, at[1].y, at[2].y}))));
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      // Barycentric weights of the pixel centre.
      double w[3];
      for (int k = 0; k < 3; ++k) {
        const cv::Point2d& a = at[(k + 1) % 3];
        const cv::Point2d& b = at[(k + 2) % 3];
        w[k] = ((b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y)) / area;
      }
      if (w[0] < -1e-6 || w[1] < -1e-6 || w[2] < -1e-6) continue;
      const double d = w[0] * depth[0] + w[1] * depth[1] + w[2] * depth[2];
      float& held = nearest.at<float>(y, x);
      if (d >= held) continue;
      held = static_cast<float>(d);
      mapX.at<float>(y, x) = static_cast<float>(w[0] * uv[0].x + w[1] * uv[1].x + w[2] * uv[2].x);
      mapY.at<float>(y, x) = static_cast<float>(w[0] * uv[0].y + w[1] * uv[1].y + w[2] * uv[2].y);
    }
  }
}

}  // namespace

HeadAngles seenAngles(const HeadTurn& turn) {
  HeadAngles seen = turn.angles;
  if (turn.mirrored) {
    seen.yaw = -seen.yaw;
    seen.roll = -seen.roll;
  }
  return seen;
}

HeadRenderer::HeadRenderer(const cv::Mat& picture, const std::vector<cv::Point2f>& texture,
                           const cv::Vec3d& centre, double fovDegrees)
    : picture_(picture), centre_(centre) {
  if (picture.empty() || texture.size() != static_cast<size_t>(kCanonicalPointCount)) return;
  texture_ = texture;
  background_ = faceless(picture, texture);
  focal_ = 0.5 * picture.rows / std::tan(0.5 * fovDegrees * kRadiansPerDegree);
}

cv::Point3d HeadRenderer::toView(const cv::Matx33d& rotation, int index) const {
  const float* c = kCanonicalFace[index];
  const cv::Vec3d v = rotation * cv::Vec3d(c[0], c[1], c[2]) + centre_;
  return {v[0], v[1], v[2]};
}

cv::Point2d HeadRenderer::toPixel(const cv::Point3d& view) const {
  const double distance = -view.z;
  return {0.5 * picture_.cols + focal_ * view.x / distance,
          0.5 * picture_.rows - focal_ * view.y / distance};
}

cv::Point2d HeadRenderer::project(const HeadTurn& turn, int index) const {
  const cv::Point2d p = toPixel(toView(rotationFromAngles(turn.angles), index));
  return turn.mirrored ? cv::Point2d(picture_.cols - 1 - p.x, p.y) : p;
}

cv::Mat HeadRenderer::render(const HeadTurn& turn) const {
  if (empty()) return cv::Mat();
  const cv::Matx33d rotation = rotationFromAngles(turn.angles);
  std::vector<cv::Point2d> pixel(kCanonicalPointCount);
  std::vector<double> depth(kCanonicalPointCount);
  for (int i = 0; i < kCanonicalPointCount; ++i) {
    const cv::Point3d v = toView(rotation, i);
    pixel[i] = toPixel(v);
    depth[i] = -v.z;
  }
  cv::Mat nearest(picture_.size(), CV_32F, cv::Scalar(std::numeric_limits<float>::max()));
  cv::Mat mapX(picture_.size(), CV_32F, cv::Scalar(-1));
  cv::Mat mapY(picture_.size(), CV_32F, cv::Scalar(-1));
  for (const auto& triangle : kCanonicalTriangles) {
    const cv::Point2d at[3] = {pixel[triangle[0]], pixel[triangle[1]], pixel[triangle[2]]};
    const double d[3] = {depth[triangle[0]], depth[triangle[1]], depth[triangle[2]]};
    const cv::Point2f uv[3] = {texture_[triangle[0]], texture_[triangle[1]], texture_[triangle[2]]};
    fillTriangle(at, d, uv, nearest, mapX, mapY);
  }
  cv::Mat face;
  cv::remap(picture_, face, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  // The face's outline softened by a pixel, inside the face only, so it does not cut a hard
  // edge into the background.
  cv::Mat covered = nearest < std::numeric_limits<float>::max();
  cv::Mat alpha;
  cv::blur(covered, alpha, cv::Size(3, 3));
  alpha.setTo(0, ~covered);
  cv::Mat out = background_.clone();
  for (int y = 0; y < out.rows; ++y) {
    const uchar* a = alpha.ptr<uchar>(y);
    const cv::Vec3b* f = face.ptr<cv::Vec3b>(y);
    cv::Vec3b* o = out.ptr<cv::Vec3b>(y);
    for (int x = 0; x < out.cols; ++x) {
      if (a[x] == 0) continue;
      for (int c = 0; c < 3; ++c)
        o[x][c] = static_cast<uchar>((f[x][c] * a[x] + o[x][c] * (255 - a[x])) / 255);
    }
  }
  if (turn.mirrored) cv::flip(out, out, 1);
  return out;
}

}  // namespace vistrel
