#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "geometry/face_geometry.h"

namespace vistrel {

namespace {

// A 100 x 100 image whose every pixel is non-zero, so that any black pixel is border.
cv::Mat brightImage(int rows = 100, int cols = 100) {
  cv::Mat image(rows, cols, CV_8UC3);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      image.at<cv::Vec3b>(y, x) =
          cv::Vec3b(static_cast<uchar>(1 + x), static_cast<uchar>(1 + y), 200);
    }
  }
  return image;
}

bool isBlack(const cv::Mat& region) {
  return cv::countNonZero(region.reshape(1)) == 0;
}

struct IoUCase {
  const char* name;
  cv::Rect a;
  cv::Rect b;
  float expected;
};

class BoxIoU : public ::testing::TestWithParam<IoUCase> {};

TEST_P(BoxIoU, MatchesOverlapOverUnion) {
  const IoUCase& c = GetParam();
  EXPECT_FLOAT_EQ(boxIoU(c.a, c.b), c.expected) << c.name;
  EXPECT_FLOAT_EQ(boxIoU(c.b, c.a), c.expected) << c.name << " (swapped)";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoxIoU,
    ::testing::Values(IoUCase{"self", {0, 0, 10, 10}, {0, 0, 10, 10}, 1.0f},
                      IoUCase{"touching_edges", {0, 0, 10, 10}, {10, 0, 10, 10}, 0.0f},
                      IoUCase{"half_overlap", {0, 0, 10, 10}, {5, 0, 10, 10}, 50.0f / 150.0f},
                      IoUCase{"apart", {0, 0, 10, 10}, {30, 30, 10, 10}, 0.0f},
                      IoUCase{"zero_width", {0, 0, 0, 10}, {0, 0, 10, 10}, 0.0f},
                      IoUCase{"contained", {0, 0, 10, 10}, {0, 0, 5, 10}, 0.5f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BoxIoUFaceBox, ReadsOnlyTheBoxFields) {
  FaceBox a{0, 0, 10, 10, 0.9f};
  FaceBox b{5, 0, 10, 10, 0.1f};
  EXPECT_FLOAT_EQ(boxIoU(a, b), 50.0f / 150.0f);
}

TEST(BoxFromPoints, SquareOnTheLargerExtent) {
  const cv::Point3f points[] = {{10, 20, 0}, {30, 30, 0}};
  EXPECT_EQ(boxFromPoints(points, 2, 1.0f), cv::Rect(10, 15, 21, 21));
}

TEST(BoxFromPoints, ScaleGrowsTheSideAboutTheCentre) {
  const cv::Point3f points[] = {{10, 20, 0}, {30, 30, 0}};
  // side = trunc(21 * 1.3) = 27, centre (20, 25).
  EXPECT_EQ(boxFromPoints(points, 2, 1.3f), cv::Rect(20 - 13, 25 - 13, 27, 27));
}

TEST(BoxFromPoints, OnePointGivesAOnePixelBox) {
  const cv::Point3f points[] = {{7, 9, 0}, {100, 100, 0}};
  EXPECT_EQ(boxFromPoints(points, 1, 1.0f), cv::Rect(7, 9, 1, 1));
  EXPECT_EQ(boxFromPoints(points, 0, 1.0f), cv::Rect(7, 9, 1, 1));
}

TEST(CropWithBorder, InsideIsADeepCopy) {
  const cv::Mat image = brightImage();
  cv::Mat out;
  cropWithBorder(image, out, cv::Rect(10, 20, 30, 40));
  ASSERT_EQ(out.size(), cv::Size(30, 40));
  EXPECT_NE(out.data, image.data);
  EXPECT_TRUE(out.isContinuous());
  EXPECT_EQ(cv::norm(out, image(cv::Rect(10, 20, 30, 40)), cv::NORM_INF), 0.0);
}

TEST(CropWithBorder, LeftOverhangIsBlack) {
  const cv::Mat image = brightImage();
  cv::Mat out;
  cropWithBorder(image, out, cv::Rect(-5, 0, 20, 20));
  ASSERT_EQ(out.size(), cv::Size(20, 20));
  EXPECT_TRUE(isBlack(out.colRange(0, 5)));
  EXPECT_EQ(cv::norm(out.colRange(5, 20), image(cv::Rect(0, 0, 15, 20)), cv::NORM_INF), 0.0);
}

TEST(CropWithBorder, OverhangOnEverySide) {
  const cv::Mat image = brightImage(10, 10);
  cv::Mat out;
  cropWithBorder(image, out, cv::Rect(-2, -3, 15, 17));
  ASSERT_EQ(out.size(), cv::Size(15, 17));
  EXPECT_TRUE(isBlack(out.rowRange(0, 3)));
  EXPECT_TRUE(isBlack(out.rowRange(13, 17)));
  EXPECT_TRUE(isBlack(out.colRange(0, 2)));
  EXPECT_TRUE(isBlack(out.colRange(12, 15)));
  EXPECT_EQ(cv::norm(out(cv::Rect(2, 3, 10, 10)), image, cv::NORM_INF), 0.0);
}

TEST(CropWithBorder, BoxOutsideTheImageGivesBlackOfTheBoxSize) {
  const cv::Mat image = brightImage();
  for (const cv::Rect& r : {cv::Rect(200, 10, 20, 30), cv::Rect(-50, -50, 20, 30),
                            cv::Rect(100, 0, 20, 30), cv::Rect(0, -30, 20, 30)}) {
    cv::Mat out;
    cropWithBorder(image, out, r);
    ASSERT_EQ(out.size(), r.size()) << r;
    EXPECT_EQ(out.type(), image.type()) << r;
    EXPECT_TRUE(isBlack(out)) << r;
  }
}

TEST(CropWithBorder, EmptyBoxGivesEmptyImage) {
  cv::Mat out = brightImage();
  cropWithBorder(brightImage(), out, cv::Rect(10, 10, 0, 20));
  EXPECT_TRUE(out.empty());
}

TEST(AlignedCrop, AtTheThresholdDoesNotTurn) {
  const cv::Mat image = brightImage(300, 300);
  cv::Mat out;
  bool rotated = true;
  alignedCrop(image, out, cv::Rect(100, 100, 100, 100), 1.0f, 1.0f, rotated);
  EXPECT_FALSE(rotated);
  ASSERT_EQ(out.size(), cv::Size(100, 100));
  EXPECT_EQ(cv::norm(out, image(cv::Rect(100, 100, 100, 100)), cv::NORM_INF), 0.0);
}

// A crop kept from frame to frame reuses its buffers when the size fits, and never writes into
// pixels another Mat still shares: the previous crop a caller kept, or a view it passed in.
TEST(AlignedCrop, ReusesItsOwnBuffersAndLeavesSharedPixelsAlone) {
  const cv::Mat image = brightImage(300, 300);
  CropBuffers buffers;
  cv::Mat out;
  bool rotated = false;
  for (const float angle : {0.0f, 10.0f}) {
    alignedCrop(image, out, cv::Rect(100, 100, 100, 100), angle, 1.0f, rotated, buffers);
    const uchar* first = out.data;
    alignedCrop(image, out, cv::Rect(110, 90, 100, 100), angle, 1.0f, rotated, buffers);
    EXPECT_EQ(out.data, first) << "a crop of the same size at " << angle << " degrees";
  }

  alignedCrop(image, out, cv::Rect(100, 100, 100, 100), 0.0f, 1.0f, rotated, buffers);
  const cv::Mat kept = out;  // a caller holding on to this frame's crop
  const cv::Mat keptCopy = kept.clone();
  alignedCrop(image, out, cv::Rect(0, 0, 100, 100), 0.0f, 1.0f, rotated, buffers);
  EXPECT_EQ(cv::norm(kept, keptCopy, cv::NORM_INF), 0.0);
  EXPECT_NE(out.data, kept.data);

  cv::Mat canvas(200, 200, CV_8UC3, cv::Scalar::all(7));
  cv::Mat view = canvas(cv::Rect(50, 50, 100, 100));
  cropWithBorder(image, view, cv::Rect(100, 100, 100, 100));
  EXPECT_EQ(cv::countNonZero(canvas.reshape(1) != 7), 0) << "wrote through a view";
}

// The enlarged crop before turning, derived from a box at (100, 100) of side 100: the turned
// picture's centre region must equal the centre of that crop turned about its own centre.
struct TurnCase {
  float angle;
  int grownSide;
};

class AlignedCropTurn : public ::testing::TestWithParam<TurnCase> {};

TEST_P(AlignedCropTurn, CropsTheEnlargedBoxAndTurnsIt) {
  const TurnCase c = GetParam();
  const cv::Mat image = brightImage(300, 300);
  const cv::Rect box(100, 100, 100, 100);
  cv::Mat out;
  bool rotated = false;
  alignedCrop(image, out, box, c.angle, 1.0f, rotated);
  EXPECT_TRUE(rotated);
  ASSERT_EQ(out.size(), cv::Size(100, 100));

  const int margin = (c.grownSide - 100) / 2;
  const cv::Rect grown(box.x - margin, box.y - margin, c.grownSide, c.grownSide);
  cv::Mat expected;
  cv::warpAffine(
      image(grown), expected,
      cv::getRotationMatrix2D(cv::Point2f(c.grownSide * 0.5f, c.grownSide * 0.5f), c.angle, 1.0),
      grown.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  EXPECT_EQ(cv::norm(out, expected(cv::Rect(margin, margin, 100, 100)), cv::NORM_INF), 0.0)
      << "angle " << c.angle;
}

INSTANTIATE_TEST_SUITE_P(Angles, AlignedCropTurn,
                         ::testing::Values(TurnCase{45.0f, 141}, TurnCase{-30.0f, 136},
                                           TurnCase{90.0f, 100}, TurnCase{135.0f, 141}));

TEST(AlignedCrop, NinetyDegreesTurnsTheCropItself) {
  // A marked band along the crop's left edge ends up along its bottom edge (counter-clockwise).
  // The turn is about (50, 50), half a pixel off the pixel centres' middle, so crop column c
  // lands on row 100 - c.
  cv::Mat image = cv::Mat::zeros(300, 300, CV_8UC3);
  image(cv::Rect(101, 100, 3, 100)).setTo(cv::Scalar::all(255));
  cv::Mat out;
  bool rotated = false;
  alignedCrop(image, out, cv::Rect(100, 100, 100, 100), 90.0f, 1.0f, rotated);
  ASSERT_TRUE(rotated);
  ASSERT_EQ(out.size(), cv::Size(100, 100));
  EXPECT_GT(cv::countNonZero(out.row(98).reshape(1)), 250);
  EXPECT_EQ(cv::countNonZero(out.rowRange(0, 96).reshape(1)), 0);
}

TEST(AlignedCrop, FortyFiveDegreesFillsTheCornersFromTheImage) {
  // Enlarging first is what keeps the turned corners inside the picture rather than black.
  const cv::Mat image = brightImage(300, 300);
  cv::Mat out;
  bool rotated = false;
  alignedCrop(image, out, cv::Rect(100, 100, 100, 100), 45.0f, 1.0f, rotated);
  for (const cv::Point& corner :
       {cv::Point(0, 0), cv::Point(99, 0), cv::Point(0, 99), cv::Point(99, 99)}) {
    EXPECT_NE(out.at<cv::Vec3b>(corner)[2], 0) << corner;
  }
}

TEST(RollAngle, DegreesOfTheLine) {
  EXPECT_FLOAT_EQ(rollAngle({0, 10}, {10, 0}), 45.0f);
  EXPECT_FLOAT_EQ(rollAngle({0, 0}, {10, 0}), 0.0f);
  EXPECT_FLOAT_EQ(rollAngle({0, 0}, {0, -10}), 90.0f);
  EXPECT_FLOAT_EQ(rollAngle({10, 0}, {0, 0}), 180.0f);
}

TEST(RotatePoints, ZeroAngleLeavesPointsExactly) {
  cv::Point2f points[] = {{0.1f, 0.2f}, {123.456f, 78.9f}, {-5.5f, 1000.25f}};
  const cv::Point2f original[] = {points[0], points[1], points[2]};
  rotatePoints(points, 3, 640, 480, 0.0f);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(points[k].x, original[k].x);
    EXPECT_EQ(points[k].y, original[k].y);
  }
}

TEST(RotatePoints, NinetyDegreesAboutTheImageCentre) {
  // Counter-clockwise on screen: the point right of the centre moves above it.
  cv::Point2f points[] = {{60, 50}, {50, 50}};
  rotatePoints(points, 2, 100, 100, 90.0f);
  EXPECT_NEAR(points[0].x, 50.0f, 1e-4);
  EXPECT_NEAR(points[0].y, 40.0f, 1e-4);
  EXPECT_NEAR(points[1].x, 50.0f, 1e-4);
  EXPECT_NEAR(points[1].y, 50.0f, 1e-4);
}

TEST(RotationMatrix, IsOpenCvsRotationMatrix) {
  const cv::Mat m = rotationMatrix({30.0f, 20.0f}, 30.0, 1.5);
  ASSERT_EQ(m.type(), CV_64F);
  ASSERT_EQ(m.size(), cv::Size(3, 2));
  const double a = 1.5 * std::cos(30.0 * CV_PI / 180.0);
  const double b = 1.5 * std::sin(30.0 * CV_PI / 180.0);
  EXPECT_NEAR(m.at<double>(0, 0), a, 1e-12);
  EXPECT_NEAR(m.at<double>(0, 1), b, 1e-12);
  EXPECT_NEAR(m.at<double>(0, 2), (1 - a) * 30.0 - b * 20.0, 1e-9);
  EXPECT_NEAR(m.at<double>(1, 0), -b, 1e-12);
  EXPECT_NEAR(m.at<double>(1, 1), a, 1e-12);
  EXPECT_NEAR(m.at<double>(1, 2), b * 30.0 + (1 - a) * 20.0, 1e-9);
}

TEST(Sigmoid, LogisticFunction) {
  EXPECT_EQ(sigmoid(0.0f), 0.5f);
  EXPECT_NEAR(sigmoid(2.0f), 1.0 / (1.0 + std::exp(-2.0)), 1e-7);
  EXPECT_NEAR(sigmoid(-2.0f), 1.0 / (1.0 + std::exp(2.0)), 1e-7);
  EXPECT_EQ(sigmoid(-200.0f), 0.0f);
  EXPECT_EQ(sigmoid(200.0f), 1.0f);
}

}  // namespace

}  // namespace vistrel
