// The expression rig: a portrait warped piecewise-affinely by its own face mesh, moved in known
// ways (rig_movements.h), so that tests and tools get frames of real skin showing expressions
// of a known kind and strength.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "rig/rig_movements.h"

namespace vistrel::rig {

class ExpressionRig {
 public:
  // `portrait` (BGR) with its 478 mesh points in its pixels. Nothing when the mesh does not have
  // 478 points inside the picture.
  static std::optional<ExpressionRig> create(const cv::Mat& portrait,
                                             std::vector<cv::Point2f> mesh);
  // The portrait and its mesh as the landmark network reads them on the library's own sample
  // portrait (tests/data/astronaut.png); nothing when the networks or the file are missing.
  static std::optional<ExpressionRig> ofSamplePortrait(std::string* error = nullptr);

  // The portrait with `movement` at `magnitude` (0 to 1); magnitude 0 is the portrait itself.
  cv::Mat render(Movement movement, double magnitude) const;
  // The portrait warped so that its mesh lands on `moved` (478 points); with `openMouth` the
  // inner lip contour is painted as a dark mouth opening.
  cv::Mat renderMesh(const std::vector<cv::Point2f>& moved, bool openMouth) const;

  const cv::Mat& portrait() const { return portrait_; }
  const std::vector<cv::Point2f>& mesh() const { return mesh_; }
  // The warp's triangles: indices into mesh() and then the picture's border points (see
  // anchors()), covering the whole picture.
  const std::vector<std::array<int, 3>>& triangles() const { return triangles_; }
  const std::vector<cv::Point2f>& anchors() const { return anchors_; }

 private:
  ExpressionRig() = default;

  cv::Mat portrait_;
  std::vector<cv::Point2f> mesh_;
  std::vector<cv::Point2f> anchors_;  // fixed points on the picture's border
  std::vector<std::array<int, 3>> triangles_;
};

// A contact sheet: `frames` in rows of `columns`, each scaled to `tileWidth` and labelled.
cv::Mat contactSheet(const std::vector<cv::Mat>& frames, const std::vector<std::string>& labels,
                     int columns, int tileWidth);

}  // namespace vistrel::rig
