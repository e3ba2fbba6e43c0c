// A turning eye as the camera sees it: the eyeball (its white and the round iris on it) moves
// behind the lids, which show only what lies in their opening. Warping the iris's own mesh
// triangles would instead stretch the iris and the lid skin its points reach into.
#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

namespace vistrel::rig {

// Paints the eye on image side `side` into `out`: the portrait's eye (`mesh`) with its iris
// moved by `irisShift` pixels, seen through the lid opening of `moved` (which may have moved
// its lids). The iris keeps its round shape; where the portrait's lids hid part of it, the
// hidden part is filled from its visible mirror image or the iris's own colour at that radius,
// and where the iris was, the white of the eye closes over it.
void paintTurnedEye(const cv::Mat& portrait, const std::vector<cv::Point2f>& mesh,
                    const std::vector<cv::Point2f>& moved, int side, cv::Point2f irisShift,
                    cv::Mat& out);

}  // namespace vistrel::rig
