// Pictures made from the sample portrait for the tracking tests, RGB as the tracker takes them:
// the portrait turned by a known angle, and canvases that show it beside a second face.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

namespace vistrel {

// The second face on a two-face canvas.
enum class SecondFace {
  smaller,     // the portrait again, at half the size of the frontal one
  turnedAway,  // the portrait seen steeply from the side: a wider box than the frontal face's,
               // scoring about as high, that the landmark stage rejects
};

struct TwoFaceScene {
  cv::Mat rgb;
  cv::Rect frontal;  // where the frontal portrait lies (the whole picture, not only the face)
  cv::Rect second;
};

class PortraitScenes {
 public:
  // Reads the sample portrait; empty() tells whether that worked.
  PortraitScenes();
  bool empty() const { return portrait_.empty(); }

  // 640 x 480: the portrait at 0.75 of its size, centred, turned by `degrees` about its centre
  // (positive counter-clockwise on screen, which is the sense of the tracker's roll).
  cv::Mat turned(double degrees) const;

  // 640 x 480: the frontal portrait and the second face beside it, on the left or the right.
  TwoFaceScene withSecondFace(SecondFace kind, bool secondOnTheLeft) const;

 private:
  cv::Mat portrait_;  // BGR
};

// 0 -> +30 -> -30 -> 0 degrees in steps of 5: the turned head of a fast sweep, frame by frame.
std::vector<double> sweepAngles();

}  // namespace vistrel
