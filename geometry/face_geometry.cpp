#include "geometry/face_geometry.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "geometry/portable_math.h"

namespace vistrel {

float boxIoU(const cv::Rect& a, const cv::Rect& b) {
  const int left = std::max(a.x, b.x);
  const int top = std::max(a.y, b.y);
  const int right = std::min(a.x + a.width, b.x + b.width);
  const int bottom = std::min(a.y + a.height, b.y + b.height);
  if (right <= left || bottom <= top) return 0.0f;
  const int inter = (bottom - top) * (right - left);
  const int sum = b.height * b.width + a.height * a.width;
  return static_cast<float>(inter) / (static_cast<float>(sum) - static_cast<float>(inter));
}

float boxIoU(const FaceBox& a, const FaceBox& b) {
  return boxIoU(cv::Rect(a.x, a.y, a.width, a.height), cv::Rect(b.x, b.y, b.width, b.height));
}

cv::Rect boxFromPoints(const cv::Point3f* points, int n, float scale) {
  if (points == nullptr) return cv::Rect();
  float minX = points[0].x, maxX = points[0].x;
  float minY = points[0].y, maxY = points[0].y;
  for (int k = 1; k < n; ++k) {
    minX = std::min(minX, points[k].x);
    maxX = std::max(maxX, points[k].x);
    minY = std::min(minY, points[k].y);
    maxY = std::max(maxY, points[k].y);
  }
  const float extentX = maxX - minX + 1.0f;
  const float extentY = maxY - minY + 1.0f;
  const int side = static_cast<int>(std::max(extentX, extentY) * scale);
  const int x = static_cast<int>((minX + maxX) * 0.5f) - side / 2;
  const int y = static_cast<int>((minY + maxY) * 0.5f) - side / 2;
  return cv::Rect(x, y, side, side);
}

void cropWithBorder(const cv::Mat& image, cv::Mat& out, const cv::Rect& r) {
  if (r.width <= 0 || r.height <= 0) {
    out = cv::Mat();
    return;
  }
  const int x0 = std::max(r.x, 0);
  const int y0 = std::max(r.y, 0);
  const int x1 = std::min(r.x + r.width, image.cols);
  const int y1 = std::min(r.y + r.height, image.rows);
  // A buffer `out` holds alone, whole, is reused when the size fits, so that cropping alike boxes
  // frame after frame allocates nothing; one shared with another Mat is let go, not written.
  const bool soleOwner = out.u != nullptr && out.u->refcount == 1 && !out.isSubmatrix();
  if (!soleOwner) out.release();
  if (x1 <= x0 || y1 <= y0) {
    // Nothing of the image lies inside r: all of it is border.
    out.create(r.height, r.width, image.type());
    out.setTo(cv::Scalar::all(0));
    return;
  }
  if (x0 == r.x && y0 == r.y && x1 - x0 == r.width && y1 - y0 == r.height) {
    image(r).copyTo(out);
    return;
  }
  cv::copyMakeBorder(image(cv::Rect(x0, y0, x1 - x0, y1 - y0)), out, y0 - r.y, r.y + r.height - y1,
                     x0 - r.x, r.x + r.width - x1, cv::BORDER_CONSTANT, cv::Scalar::all(0));
}

void alignedCrop(const cv::Mat& image, cv::Mat& out, const cv::Rect& r, float angle,
                 float threshold, bool& rotated, CropBuffers& buffers) {
  rotated = std::fabs(angle) > std::fabs(threshold);
  if (!rotated) {
    cropWithBorder(image, out, r);
    return;
  }
  // Enlarge the box so that its turned copy still lies within the crop: 1 at multiples of
  // 90 degrees, sqrt(2) at 45.
  const float folded =
      std::fabs(angle - static_cast<float>(static_cast<int>(angle / 90.0f)) * 90.0f);
  const float f = std::fabs(portable::cosf((45.0f - folded) * 0.01745329f) * 1.414214f);
  const int grownWidth = static_cast<int>(static_cast<float>(r.width) * f);
  const int grownHeight = static_cast<int>(static_cast<float>(r.height) * f);
  const int marginX = (grownWidth - r.width) / 2;
  const int marginY = (grownHeight - r.height) / 2;
  cv::Mat& grown = buffers.grown;
  cropWithBorder(image, grown, cv::Rect(r.x - marginX, r.y - marginY, grownWidth, grownHeight));
  if (grown.empty()) {
    out = cv::Mat();
    return;
  }
  const cv::Mat m = rotationMatrix(
      cv::Point2f(static_cast<float>(grown.cols) * 0.5f, static_cast<float>(grown.rows) * 0.5f),
      angle, 1.0);
  // `out` may still view the last frame's turned crop, which is written over here.
  cv::Mat& turned = buffers.turned;
  cv::warpAffine(grown, turned, m, grown.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                 cv::Scalar::all(0));
  out = turned(cv::Rect(marginX, marginY, r.width, r.height));
}

void alignedCrop(const cv::Mat& image, cv::Mat& out, const cv::Rect& r, float angle,
                 float threshold, bool& rotated) {
  CropBuffers buffers;
  alignedCrop(image, out, r, angle, threshold, rotated, buffers);
}

float rollAngle(const cv::Point2f& a, const cv::Point2f& b) {
  return portable::atan2f(a.y - b.y, b.x - a.x) * 57.29578f;
}

void rotatePoints(cv::Point2f* points, int n, int width, int height, float angle) {
  if (points == nullptr || n <= 0) return;
  const cv::Mat m = rotationMatrix(
      cv::Point2f(static_cast<float>(width) * 0.5f, static_cast<float>(height) * 0.5f), angle, 1.0);
  const double* row0 = m.ptr<double>(0);
  const double* row1 = m.ptr<double>(1);
  for (int k = 0; k < n; ++k) {
    const double x = points[k].x;
    const double y = points[k].y;
    points[k].x = static_cast<float>(row0[0] * x + row0[1] * y + row0[2]);
    points[k].y = static_cast<float>(row1[0] * x + row1[1] * y + row1[2]);
  }
}

// cv::getRotationMatrix2D's matrix, with sine and cosine that are the same on every platform.
cv::Mat rotationMatrix(const cv::Point2f& centre, double angle, double scale) {
  const double radians = angle * (CV_PI / 180.0);
  const double alpha = portable::cos(radians) * scale;
  const double beta = portable::sin(radians) * scale;
  const double cx = centre.x, cy = centre.y;
  return (cv::Mat_<double>(2, 3) << alpha, beta, (1.0 - alpha) * cx - beta * cy, -beta, alpha,
          beta * cx + (1.0 - alpha) * cy);
}

float sigmoid(float x) {
  return 1.0f / (portable::expf(-x) + 1.0f);
}

}  // namespace vistrel
