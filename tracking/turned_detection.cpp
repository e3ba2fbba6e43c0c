#include "tracking/turned_detection.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "geometry/face_geometry.h"

namespace vistrel {

void TurnedDetection::detect(DetectorStage& detector, const cv::Mat& image, float lean, float scale,
                             std::vector<FaceBox>& boxes) {
  const cv::Point2f centre(0.5f * image.cols, 0.5f * image.rows);
  cv::warpAffine(image, turned_, rotationMatrix(centre, -lean, 1.0), image.size(), cv::INTER_LINEAR,
                 cv::BORDER_CONSTANT, cv::Scalar::all(0));
  detector.detect(turned_, boxes, scale, 0.0f);
  // The turned frame's pixels back into the image's: the turn by +lean.
  const cv::Mat back = rotationMatrix(centre, lean, 1.0);
  for (FaceBox& box : boxes) {
    const double x = box.x + 0.5 * box.width, y = box.y + 0.5 * box.height;
    const double bx = back.at<double>(0, 0) * x + back.at<double>(0, 1) * y + back.at<double>(0, 2);
    const double by = back.at<double>(1, 0) * x + back.at<double>(1, 1) * y + back.at<double>(1, 2);
    box.x = static_cast<int>(std::lround(bx - 0.5 * box.width));
    box.y = static_cast<int>(std::lround(by - 0.5 * box.height));
  }
}

}  // namespace vistrel
