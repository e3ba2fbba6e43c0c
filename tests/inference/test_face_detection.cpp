// The detector end to end on real and faceless frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "inference/face_detector.h"
#include "support/stderr_diagnostics.h"

namespace vistrel {

namespace {

FaceDetector& detector() {
  // The library's own settings: one thread, score 0.7, IoU 0.3.
  static FaceDetector shared(1, 0.7f, 0.3f);
  return shared;
}

bool contains(const FaceBox& box, cv::Point p) {
  return cv::Rect(box.x, box.y, box.width, box.height).contains(p);
}

}  // namespace

TEST(FaceDetection, FindsTheOneFaceOfTheAstronaut) {
  const std::string path = std::string(VISTREL_TESTDATA_DIR) + "/astronaut.png";
  const cv::Mat image = cv::imread(path);
  ASSERT_FALSE(image.empty()) << path;
  ASSERT_TRUE(detector().ready());

  std::vector<FaceBox> boxes;
  detector().detect(image, boxes, 1.1f, 0.0f);
  ASSERT_EQ(boxes.size(), 1u) << path;
  const FaceBox& face = boxes[0];
  // Measured on the image: eyes at about (206, 102) and (247, 102), mouth at (227, 144).
  for (cv::Point feature : {cv::Point(206, 102), cv::Point(247, 102), cv::Point(227, 144)})
    EXPECT_TRUE(contains(face, feature))
        << "box " << face.x << "," << face.y << " side " << face.width << " misses " << feature;
  EXPECT_EQ(face.width, face.height);
  EXPECT_GT(face.score, 0.7f);
  EXPECT_LE(face.score, 1.0f);
  // The face is about 100 pixels wide; a box of the whole image would also hold the features.
  EXPECT_GT(face.width, 80);
  EXPECT_LT(face.width, 220);
}

TEST(FaceDetection, TheSameFaceInAWiderFrameIsFoundAtItsPlace) {
  const cv::Mat image = cv::imread(std::string(VISTREL_TESTDATA_DIR) + "/astronaut.png");
  ASSERT_FALSE(image.empty());
  cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(40, 40, 40));
  image(cv::Rect(100, 20, 300, 300)).copyTo(frame(cv::Rect(200, 100, 300, 300)));
  std::vector<FaceBox> boxes;
  detector().detect(frame, boxes, 1.1f, 0.0f);
  ASSERT_EQ(boxes.size(), 1u);
  // Features move by (+100, +80) with the copy.
  for (cv::Point feature : {cv::Point(306, 182), cv::Point(347, 182), cv::Point(327, 224)})
    EXPECT_TRUE(contains(boxes[0], feature)) << feature;
}

TEST(FaceDetection, FramesWithoutAFaceGiveNoBox) {
  cv::Mat noise(480, 640, CV_8UC3);
  cv::RNG(12345).fill(noise, cv::RNG::UNIFORM, 0, 256);
  struct Case {
    const char* what;
    cv::Mat frame;
  } cases[] = {{"black", cv::Mat::zeros(480, 640, CV_8UC3)},
               {"grey", cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(128))},
               {"white", cv::Mat(240, 320, CV_8UC3, cv::Scalar::all(255))},
               {"noise", noise}};
  for (const Case& c : cases) {
    std::vector<FaceBox> boxes{FaceBox{1, 2, 3, 3, 0.5f}};
    detector().detect(c.frame, boxes, 1.1f, 0.0f);
    EXPECT_TRUE(boxes.empty()) << c.what << ": " << boxes.size() << " boxes";
  }
}

TEST(FaceDetection, AFrameTheNetworkCannotTakeGivesNoBox) {
  // A grey frame is not the 3-channel image the network reads; the runner refuses it.
  std::vector<FaceBox> boxes{FaceBox{1, 2, 3, 3, 0.5f}};
  enableDiagnosticsOnStderr();
  testing::internal::CaptureStderr();
  detector().detect(cv::Mat(480, 640, CV_8UC1, cv::Scalar(90)), boxes, 1.1f, 0.0f);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("3 channels"), std::string::npos);
  EXPECT_TRUE(boxes.empty());
}

}  // namespace vistrel
