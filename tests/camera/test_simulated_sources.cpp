// The simulated camera's picture sources.
#include <gtest/gtest.h>

#include <cstdio>

#include <opencv2/imgcodecs.hpp>

#include "camera/simulated/simulated_camera.h"

namespace vistrel::camera::simulated {
namespace {

TEST(SimulatedSources, ImageFileStreamsThePictureAndAnUnreadableFileNothing) {
  cv::Mat picture(48, 64, CV_8UC3, cv::Scalar(10, 20, 30));
  picture(cv::Rect(0, 0, 32, 48)).setTo(cv::Scalar(200, 100, 50));
  const std::string path = ::testing::TempDir() + "simulated_source.png";
  ASSERT_TRUE(cv::imwrite(path, picture));
  const FrameSource source = imageFile(path);
  for (long n : {0L, 1L, 100L}) {
    const cv::Mat frame = source(n);
    ASSERT_EQ(frame.size(), picture.size());
    EXPECT_EQ(cv::norm(frame, picture, cv::NORM_INF), 0.0) << "frame " << n;
  }
  std::remove(path.c_str());
  EXPECT_TRUE(imageFile(path)(0).empty());
}

TEST(SimulatedSources, SequencePlaysOnceOrLoops) {
  const std::vector<cv::Mat> frames = {cv::Mat(2, 2, CV_8UC3, cv::Scalar::all(1)),
                                       cv::Mat(2, 2, CV_8UC3, cv::Scalar::all(2))};
  const FrameSource once = sequence(frames, false);
  const FrameSource looped = sequence(frames, true);
  EXPECT_EQ(once(1).at<cv::Vec3b>(0, 0)[0], 2);
  EXPECT_TRUE(once(2).empty());
  EXPECT_EQ(looped(2).at<cv::Vec3b>(0, 0)[0], 1);
  EXPECT_EQ(looped(5).at<cv::Vec3b>(0, 0)[0], 2);
}

}  // namespace
}  // namespace vistrel::camera::simulated
