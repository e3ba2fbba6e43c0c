#include "rig/expression_rig.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "geometry/mesh_points.h"

namespace vistrel::rig {
namespace {

constexpr int kMeshPoints = kMeshWithIrisCount;
constexpr int kAnchorsPerEdge = 4;

// One triangle of `source` copied onto `target` where the triangle has moved to.
void warpTriangle(const cv::Mat& source, cv::Mat& target, const cv::Point2f (&from)[3],
                  const cv::Point2f (&to)[3]) {
  const cv::Rect bounds = cv::boundingRect(std::vector<cv::Point2f>{to[0], to[1], to[2]}) &
                          cv::Rect(0, 0, target.cols, target.rows);
  if (bounds.area() <= 0) return;
  const cv::Rect sourceBounds =
      cv::boundingRect(std::vector<cv::Point2f>{from[0], from[1], from[2]}) &
      cv::Rect(0, 0, source.cols, source.rows);
  if (sourceBounds.area() <= 0) return;
  cv::Point2f localFrom[3], localTo[3];
  std::vector<cv::Point> polygon;
  for (int k = 0; k < 3; ++k) {
    localFrom[k] = from[k] - cv::Point2f(sourceBounds.tl());
    localTo[k] = to[k] - cv::Point2f(bounds.tl());
    polygon.emplace_back(cvRound(localTo[k].x * 16), cvRound(localTo[k].y * 16));
  }
  const cv::Mat affine = cv::getAffineTransform(localFrom, localTo);
  cv::Mat patch;
  cv::warpAffine(source(sourceBounds), patch, affine, bounds.size(), cv::INTER_LINEAR,
                 cv::BORDER_REFLECT_101);
  cv::Mat mask = cv::Mat::zeros(bounds.size(), CV_8U);
  cv::fillConvexPoly(mask, polygon, cv::Scalar(255), cv::LINE_8, 4);
  patch.copyTo(target(bounds), mask);
}

}  // namespace

std::optional<ExpressionRig> ExpressionRig::create(const cv::Mat& portrait,
                                                   std::vector<cv::Point2f> mesh) {
  if (portrait.empty() || portrait.type() != CV_8UC3 || mesh.size() != kMeshPoints)
    return std::nullopt;
  const cv::Rect2f inside(0.0f, 0.0f, static_cast<float>(portrait.cols - 1),
                          static_cast<float>(portrait.rows - 1));
  for (const cv::Point2f& p : mesh)
    if (!inside.contains(p)) return std::nullopt;
  ExpressionRig rig;
  rig.portrait_ = portrait.clone();
  rig.mesh_ = std::move(mesh);
  const float w = static_cast<float>(portrait.cols - 1), h = static_cast<float>(portrait.rows - 1);
  for (int k = 0; k < kAnchorsPerEdge; ++k) {
    const float f = static_cast<float>(k) / kAnchorsPerEdge;
    rig.anchors_.insert(rig.anchors_.end(),
                        {cv::Point2f(f * w, 0.0f), cv::Point2f(w, f * h),
                         cv::Point2f((1.0f - f) * w, h), cv::Point2f(0.0f, (1.0f - f) * h)});
  }
  // Delaunay triangles over the mesh and the border, by point index.
  cv::Subdiv2D subdivision(cv::Rect(0, 0, portrait.cols, portrait.rows));
  std::vector<int> indexOfVertex;
  auto insert = [&](const cv::Point2f& p, int index) {
    const int vertex = subdivision.insert(p);
    if (vertex >= static_cast<int>(indexOfVertex.size())) indexOfVertex.resize(vertex + 1, -1);
    if (indexOfVertex[vertex] < 0) indexOfVertex[vertex] = index;
  };
  for (int i = 0; i < kMeshPoints; ++i) insert(rig.mesh_[i], i);
  for (size_t a = 0; a < rig.anchors_.size(); ++a)
    insert(rig.anchors_[a], kMeshPoints + static_cast<int>(a));
  std::vector<cv::Vec6f> list;
  subdivision.getTriangleList(list);
  for (const cv::Vec6f& t : list) {
    std::array<int, 3> triangle{};
    bool known = true;
    for (int k = 0; k < 3 && known; ++k) {
      int edge = 0, vertex = -1;
      if (subdivision.locate(cv::Point2f(t[2 * k], t[2 * k + 1]), edge, vertex) !=
          cv::Subdiv2D::PTLOC_VERTEX)
        vertex = -1;
      known = vertex >= 0 && vertex < static_cast<int>(indexOfVertex.size()) &&
              indexOfVertex[vertex] >= 0;
      if (known) triangle[k] = indexOfVertex[vertex];
    }
    if (known) rig.triangles_.push_back(triangle);
  }
  return rig;
}

cv::Mat ExpressionRig::renderMesh(const std::vector<cv::Point2f>& moved, bool openMouth) const {
  cv::Mat out = portrait_.clone();
  if (moved.size() != mesh_.size()) return out;
  auto point = [&](const std::vector<cv::Point2f>& points, int index) {
    return index < kMeshPoints ? points[index] : anchors_[index - kMeshPoints];
  };
  for (const std::array<int, 3>& t : triangles_) {
    const cv::Point2f from[3] = {point(mesh_, t[0]), point(mesh_, t[1]), point(mesh_, t[2])};
    const cv::Point2f to[3] = {point(moved, t[0]), point(moved, t[1]), point(moved, t[2])};
    bool still = true;
    for (int k = 0; k < 3; ++k) still = still && from[k] == to[k];
    if (still) continue;  // the portrait's own pixels are already there
    warpTriangle(portrait_, out, from, to);
  }
  if (openMouth) {
    // The opening between the lips is dark; the upper teeth stay with the upper jaw, as the
    // portrait shows them between its still lips.
    std::vector<cv::Point> opening, teeth;
    for (int i : innerLipContour()) {
      opening.emplace_back(cvRound(moved[i].x), cvRound(moved[i].y));
      teeth.emplace_back(cvRound(mesh_[i].x), cvRound(mesh_[i].y));
    }
    cv::fillPoly(out, std::vector<std::vector<cv::Point>>{opening}, cv::Scalar(22, 16, 30),
                 cv::LINE_AA);
    cv::Mat teethMask = cv::Mat::zeros(out.size(), CV_8U);
    cv::fillPoly(teethMask, std::vector<std::vector<cv::Point>>{teeth}, cv::Scalar(255));
    const float middle = 0.5f * (mesh_[13].y + mesh_[14].y);
    teethMask(cv::Rect(0, std::clamp(cvRound(middle), 0, out.rows), out.cols,
                       out.rows - std::clamp(cvRound(middle), 0, out.rows)))
        .setTo(cv::Scalar(0));
    portrait_.copyTo(out, teethMask);
  }
  return out;
}

cv::Mat ExpressionRig::render(Movement movement, double magnitude) const {
  if (magnitude <= 0.0) return portrait_.clone();
  const std::vector<cv::Point2f> moved = moveMesh(mesh_, movement, magnitude);
  cv::Mat out = renderMesh(moved, movement == Movement::jawDropped);
  // A closing lid draws its lashes down with it: a dark line along the lid's edge, fading in
  // over the last half of the closure, where the squeezed eye alone no longer shows it.
  const bool closes[2] = {
      movement == Movement::lidsClosedSide0 || movement == Movement::lidsClosedBoth,
      movement == Movement::lidsClosedSide1 || movement == Movement::lidsClosedBoth};
  const double strength = std::clamp(2.0 * magnitude - 1.0, 0.0, 1.0);
  for (int side = 0; side < 2; ++side) {
    if (!closes[side] || strength <= 0.0) continue;
    std::vector<cv::Point> lid;
    for (int i : upperLidContour(side)) lid.emplace_back(cvRound(moved[i].x), cvRound(moved[i].y));
    cv::Mat lashes = out.clone();
    cv::polylines(lashes, lid, false, cv::Scalar(35, 40, 60), 2, cv::LINE_AA);
    cv::addWeighted(lashes, strength, out, 1.0 - strength, 0.0, out);
  }
  return out;
}

cv::Mat contactSheet(const std::vector<cv::Mat>& frames, const std::vector<std::string>& labels,
                     int columns, int tileWidth) {
  if (frames.empty() || columns <= 0 || tileWidth <= 0) return cv::Mat();
  const int tileHeight = frames[0].rows * tileWidth / std::max(1, frames[0].cols);
  const int rows = (static_cast<int>(frames.size()) + columns - 1) / columns;
  cv::Mat sheet(rows * tileHeight, columns * tileWidth, CV_8UC3, cv::Scalar::all(0));
  for (size_t i = 0; i < frames.size(); ++i) {
    const cv::Rect tile(static_cast<int>(i % columns) * tileWidth,
                        static_cast<int>(i / columns) * tileHeight, tileWidth, tileHeight);
    cv::resize(frames[i], sheet(tile), tile.size(), 0, 0, cv::INTER_AREA);
    if (i < labels.size())
      cv::putText(sheet, labels[i], tile.tl() + cv::Point(4, 14), cv::FONT_HERSHEY_SIMPLEX, 0.4,
                  cv::Scalar(255, 255, 255), 1, cv::LINE_AA);
  }
  return sheet;
}

}  // namespace vistrel::rig
