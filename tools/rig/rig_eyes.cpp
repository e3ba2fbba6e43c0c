#include "rig/rig_eyes.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "geometry/mesh_points.h"
#include "rig/rig_movements.h"

namespace vistrel::rig {
namespace {

// The lid opening's pixels: 1 inside, fractions along its edge.
cv::Mat openingMask(const std::vector<cv::Point2f>& points, int side, cv::Size size) {
  constexpr int kSubpixelBits = 4;
  std::vector<cv::Point> polygon;
  for (int i : eyeOpeningContour(side))
    polygon.emplace_back(cvRound(points[i].x * (1 << kSubpixelBits)),
                         cvRound(points[i].y * (1 << kSubpixelBits)));
  cv::Mat mask = cv::Mat::zeros(size, CV_8U);
  cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{polygon}, cv::Scalar(255), cv::LINE_AA,
               kSubpixelBits);
  cv::Mat fraction;
  mask.convertTo(fraction, CV_32F, 1.0 / 255.0);
  return fraction;
}

cv::Vec3f bilinear(const cv::Mat3f& image, cv::Point2f p) {
  const float x = std::clamp(p.x, 0.0f, image.cols - 1.001f);
  const float y = std::clamp(p.y, 0.0f, image.rows - 1.001f);
  const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
  const float fx = x - x0, fy = y - y0;
  return (1 - fy) * ((1 - fx) * image(y0, x0) + fx * image(y0, x0 + 1)) +
         fy * ((1 - fx) * image(y0 + 1, x0) + fx * image(y0 + 1, x0 + 1));
}

// Every pixel not `known` takes the mean of its known neighbours, ring by ring inward from
// what is known, so that a filled area is smooth and has no streaks.
void fillFromNeighbours(cv::Mat3f& image, cv::Mat& known) {
  for (bool grew = true; grew;) {
    grew = false;
    cv::Mat next = known.clone();
    for (int y = 0; y < image.rows; ++y)
      for (int x = 0; x < image.cols; ++x) {
        if (known.at<uchar>(y, x)) continue;
        cv::Vec3f sum(0, 0, 0);
        int count = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int yy = y + dy, xx = x + dx;
            if (yy < 0 || xx < 0 || yy >= image.rows || xx >= image.cols) continue;
            if (known.at<uchar>(yy, xx)) sum += image(yy, xx), ++count;
          }
        if (count == 0) continue;
        image(y, x) = sum / static_cast<float>(count);
        next.at<uchar>(y, x) = 255;
        grew = true;
      }
    known = next;
  }
}

}  // namespace

void paintTurnedEye(const cv::Mat& portrait, const std::vector<cv::Point2f>& mesh,
                    const std::vector<cv::Point2f>& moved, int side, cv::Point2f irisShift,
                    cv::Mat& out) {
  const int irisFirst = side == 0 ? kLeftIrisFirst : kRightIrisFirst;
  const cv::Point2f centre = mesh[irisFirst];
  float radius = 0.0f;
  for (int k = 1; k < kIrisPointCount; ++k) radius += cv::norm(mesh[irisFirst + k] - centre) / 4;
  // Work in a box around both openings, with room for the iris wherever it goes.
  std::vector<cv::Point2f> corners;
  for (int i : eyeOpeningContour(side)) corners.insert(corners.end(), {mesh[i], moved[i]});
  const int margin = static_cast<int>(std::ceil(radius)) + 3;
  const cv::Rect box =
      (cv::boundingRect(corners) + cv::Size(2 * margin, 2 * margin) - cv::Point(margin, margin)) &
      cv::Rect(0, 0, portrait.cols, portrait.rows);
  if (box.area() <= 0) return;
  cv::Mat3f eye;
  portrait(box).convertTo(eye, CV_32FC3);
  // What the portrait shows of the eyeball: inside its opening, a pixel clear of the lid's edge
  // (whose lashes belong to the lid, not the eye).
  const cv::Mat inOpening = openingMask(mesh, side, portrait.size())(box) > 0.0f;
  cv::Mat shown = openingMask(mesh, side, portrait.size())(box) > 0.99f;
  cv::erode(shown, shown, cv::Mat());
  const cv::Point2f c = centre - cv::Point2f(box.tl());

  // The white of the eye without its iris: along each row, the white on either side of the
  // iris joined across it; above and below what the portrait shows, the nearest white.
  cv::Mat3f white = eye.clone();
  cv::Mat known = shown.clone();
  for (int y = 0; y < eye.rows; ++y)
    for (int x = 0; x < eye.cols; ++x)
      if (cv::norm(cv::Point2f(x, y) - c) <= radius + 1.0f) known.at<uchar>(y, x) = 0;
  for (int y = 0; y < eye.rows; ++y) {
    int left = -1;
    for (int x = 0; x < eye.cols; ++x) {
      if (!known.at<uchar>(y, x)) continue;
      if (left >= 0 && x - left > 1)
        for (int g = left + 1; g < x; ++g)
          if (shown.at<uchar>(y, g)) {
            const float f = static_cast<float>(g - left) / (x - left);
            white(y, g) = (1 - f) * white(y, left) + f * white(y, x);
            known.at<uchar>(y, g) = 255;
          }
      left = x;
    }
  }
  fillFromNeighbours(white, known);
  // Away from the iris the opening keeps the portrait's own pixels, its lids' edges too: an
  // eye turned by nothing is the portrait's eye.
  const float hole = radius + 1.0f;
  for (int y = 0; y < eye.rows; ++y)
    for (int x = 0; x < eye.cols; ++x)
      if (inOpening.at<uchar>(y, x) && cv::norm(cv::Point2f(x, y) - c) > hole)
        white(y, x) = eye(y, x);

  // The iris as a disc: what the portrait shows of it, the hidden part from its mirror image
  // across the iris's middle row, or else the shown iris's colour at that radius.
  constexpr int kRings = 4;
  cv::Vec3f ringSum[kRings] = {};
  int ringCount[kRings] = {};
  auto ringOf = [&](float r) {
    return std::min(kRings - 1, static_cast<int>(r / radius * kRings));
  };
  for (int y = 0; y < eye.rows; ++y)
    for (int x = 0; x < eye.cols; ++x) {
      const float r = cv::norm(cv::Point2f(x, y) - c);
      if (r <= radius && shown.at<uchar>(y, x))
        ringSum[ringOf(r)] += eye(y, x), ++ringCount[ringOf(r)];
    }
  cv::Mat3f iris = eye.clone();
  for (int y = 0; y < eye.rows; ++y)
    for (int x = 0; x < eye.cols; ++x) {
      const float r = cv::norm(cv::Point2f(x, y) - c);
      if (r > radius + 1.5f || inOpening.at<uchar>(y, x)) continue;
      if (r > radius) {  // the white about the iris
        iris(y, x) = white(y, x);
        continue;
      }
      const int mirrorY = cvRound(2 * c.y - y);
      if (mirrorY >= 0 && mirrorY < eye.rows && shown.at<uchar>(mirrorY, x)) {
        iris(y, x) = eye(mirrorY, x);
        continue;
      }
      int ring = ringOf(std::min(r, radius));
      while (ring > 0 && ringCount[ring] == 0) --ring;
      iris(y, x) = ringCount[ring] > 0 ? ringSum[ring] / static_cast<float>(ringCount[ring])
                                       : cv::Vec3f(40, 40, 40);
    }

  // The turned eye through the (moved) lids' opening.
  // Clear of the lids' edges, whose lashes the skin's warp has already drawn.
  cv::Mat opening;
  cv::erode(openingMask(moved, side, portrait.size())(box), opening, cv::Mat());
  for (int y = 0; y < eye.rows; ++y)
    for (int x = 0; x < eye.cols; ++x) {
      const float seen = opening.at<float>(y, x);
      if (seen <= 0.0f) continue;
      const cv::Point2f source = cv::Point2f(x, y) - irisShift;
      // The iris with the ring of white about it that the hole above took away.
      const float onIris =
          std::clamp(hole + 0.5f - static_cast<float>(cv::norm(source - c)), 0.0f, 1.0f);
      const cv::Vec3f ball = onIris * bilinear(iris, source) + (1 - onIris) * white(y, x);
      cv::Vec3b& pixel = out.at<cv::Vec3b>(box.y + y, box.x + x);
      for (int ch = 0; ch < 3; ++ch)
        pixel[ch] = cv::saturate_cast<uchar>(seen * ball[ch] + (1 - seen) * pixel[ch]);
    }
}

}  // namespace vistrel::rig
