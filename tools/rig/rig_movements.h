// The expression rig's movements: how a face mesh moves for each expression, in the picture's
// own pixels, so that a warp of the picture by its mesh shows that expression.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core/types.hpp>

namespace vistrel::rig {

// Sides are the picture's: side 0 is the image's left half, where the mesh's points 33 (outer
// eye corner) and 61 (mouth corner) lie; in a camera's own view that is the person's right.
enum class Movement {
  browsRaised,       // both whole brows up, the forehead with them
  innerBrowsRaised,  // the inner ends of both brows up, the outer ends stay
  browsLowered,      // both brows down and a little together
  lidsClosedSide0,   // the upper lid of the eye on side 0 down onto the lower lid
  lidsClosedSide1,
  lidsClosedBoth,
  irisToSide0,  // both irises toward the image's left
  irisToSide1,
  irisUp,
  irisDown,
  jawDropped,      // lower lip and chin down, the mouth opening dark
  lipsSpread,      // the mouth corners straight out
  lipsPursed,      // the lips drawn together toward the mouth's middle
  cornersRaised,   // a closed smile: the corners up and a little out
  cornersLowered,  // the corners down
};
constexpr int kMovementCount = static_cast<int>(Movement::cornersLowered) + 1;

// "browsRaised" and so on, for listings and file names.
std::string movementName(Movement movement);

// The mesh (478 points: 468, then five per iris) moved by `movement` at `magnitude` (0: as it
// is, 1: a full expression). Lengths scale with the face's eye span (outer eye corner to outer
// eye corner), so any picture of a frontal face moves alike.
std::vector<cv::Point2f> moveMesh(const std::vector<cv::Point2f>& mesh, Movement movement,
                                  double magnitude);

// The inner lip contour, in order around the mouth opening (for painting it dark).
const std::vector<int>& innerLipContour();
// The upper lid's edge of the eye on image side 0 or 1, outer corner to inner.
const std::vector<int>& upperLidContour(int side);

}  // namespace vistrel::rig
