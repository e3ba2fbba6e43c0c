// Stateless face geometry shared by the tracking step, the landmark stage and the filter.
#pragma once

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "geometry/face_box.h"

namespace vistrel {

// Intersection over union of two boxes with exclusive right and bottom edges.
float boxIoU(const cv::Rect& a, const cv::Rect& b);
float boxIoU(const FaceBox& a, const FaceBox& b);

// The square of `scale` times the larger extent of the points, centred on their bounding box.
cv::Rect boxFromPoints(const cv::Point3f* points, int n, float scale);

// `out` becomes r.width x r.height pixels of `image` at r, black where r leaves the image (all
// black when r misses it entirely), owning its data; empty when r has no area.
void cropWithBorder(const cv::Mat& image, cv::Mat& out, const cv::Rect& r);

// Like cropWithBorder, but turned by `angle` degrees about the box centre when
// |angle| > |threshold|; `rotated` tells which. A turned crop is a view into buffers.turned.
struct CropBuffers {
  cv::Mat grown;   // the box grown so that its turned copy stays inside
  cv::Mat turned;  // the grown box turned
};
void alignedCrop(const cv::Mat& image, cv::Mat& out, const cv::Rect& r, float angle,
                 float threshold, bool& rotated, CropBuffers& buffers);
// The same with buffers of its own (a crop now and then).
void alignedCrop(const cv::Mat& image, cv::Mat& out, const cv::Rect& r, float angle,
                 float threshold, bool& rotated);

// Angle in degrees of the line from a to b, positive when b lies higher in the picture.
float rollAngle(const cv::Point2f& a, const cv::Point2f& b);

// Turns n points by `angle` degrees about (width / 2, height / 2).
void rotatePoints(cv::Point2f* points, int n, int width, int height, float angle);

// cv::getRotationMatrix2D: 2 x 3 doubles.
cv::Mat rotationMatrix(const cv::Point2f& centre, double angle, double scale);

float sigmoid(float x);

}  // namespace vistrel
