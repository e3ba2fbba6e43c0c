// The frame handoff between the camera's thread and the processing thread: the one-pass
// conversion gives exactly OpenCV's conversion and turn, only the newest frame is taken, a stop
// ends the wait, and the buffers are reused.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "session/frame_handoff.h"

namespace vistrel {

namespace {

struct ConversionCase {
  const char* name;
  int channels;
  int padding;  // bytes after each row
  bool bottomUp;
};

void PrintTo(const ConversionCase& c, std::ostream* os) {
  *os << c.name;
}

class OnePassConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(OnePassConversion, MatchesOpenCvsConversionAndTurn) {
  const ConversionCase& c = GetParam();
  const int width = 37, height = 23;
  const size_t stride = static_cast<size_t>(width) * c.channels + c.padding;
  std::vector<unsigned char> bytes(stride * height);
  cv::RNG rng(7);
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(rng.uniform(0, 256));
  const cv::Mat frame(height, width, CV_8UC(c.channels), bytes.data(), stride);
  static const int kCodes[] = {0, cv::COLOR_GRAY2RGB, cv::COLOR_BGR5552RGB, cv::COLOR_BGR2RGB,
                               cv::COLOR_BGRA2RGB};
  cv::Mat expected;
  cv::cvtColor(frame, expected, kCodes[c.channels]);
  cv::flip(expected, expected, c.bottomUp ? -1 : 1);

  cv::Mat out;
  ASSERT_TRUE(convertMirrored(bytes.data(), width, height, c.channels, stride, c.bottomUp, out));
  ASSERT_EQ(out.type(), CV_8UC3);
  ASSERT_EQ(out.size(), expected.size());
  EXPECT_EQ(cv::norm(out, expected, cv::NORM_INF), 0.0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(FrameHandoff, OnePassConversion,
                         ::testing::Values(ConversionCase{"BgrBottomUp", 3, 0, true},
                                           ConversionCase{"BgrTopDownPadded", 3, 5, false},
                                           ConversionCase{"BgrBottomUpPadded", 3, 3, true},
                                           ConversionCase{"BgraBottomUp", 4, 0, true},
                                           ConversionCase{"BgraTopDownPadded", 4, 8, false},
                                           ConversionCase{"GreyBottomUp", 1, 3, true},
                                           ConversionCase{"Rgb555TopDown", 2, 2, false}),
                         [](const ::testing::TestParamInfo<ConversionCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(FrameHandoff, RefusesPixelSizesWithoutAConversion) {
  unsigned char bytes[5 * 4 * 4] = {};
  cv::Mat out;
  EXPECT_FALSE(convertMirrored(bytes, 4, 4, 0, 0, true, out));
  EXPECT_FALSE(convertMirrored(bytes, 4, 4, 5, 20, true, out));
  FrameHandoff handoff;
  EXPECT_FALSE(handoff.store(bytes, 4, 4, 5, 20, true, {1, 0.0}));
}

// A 1 x 1 BGR frame whose blue value tells it apart.
bool storeNumbered(FrameHandoff& handoff, unsigned char number) {
  const unsigned char pixel[3] = {number, 0, 0};
  return handoff.store(pixel, 1, 1, 3, 3, true, {number, 0.5 * number});
}

TEST(FrameHandoff, TakesOnlyTheNewestFrame) {
  FrameHandoff handoff;
  ASSERT_TRUE(storeNumbered(handoff, 1));
  ASSERT_TRUE(storeNumbered(handoff, 2));
  ASSERT_TRUE(storeNumbered(handoff, 3));
  cv::Mat working;
  FrameStamp arrival;
  ASSERT_TRUE(handoff.take(working, arrival));
  EXPECT_EQ(working.at<cv::Vec3b>(0, 0)[2], 3);  // blue went to the third channel
  EXPECT_EQ(arrival.arrivalNs, 3);
  EXPECT_EQ(arrival.captureTime, 1.5);
}

TEST(FrameHandoff, BuffersAreReusedOnceThreeExist) {
  FrameHandoff handoff;
  cv::Mat working;
  FrameStamp arrival;
  std::set<const unsigned char*> buffers;
  for (int frame = 0; frame < 30; ++frame) {
    ASSERT_TRUE(storeNumbered(handoff, static_cast<unsigned char>(frame)));
    ASSERT_TRUE(handoff.take(working, arrival));
    ASSERT_EQ(working.at<cv::Vec3b>(0, 0)[2], frame);
    buffers.insert(working.data);
  }
  EXPECT_LE(buffers.size(), 3u);
}

TEST(FrameHandoff, StopEndsAWaitingTakeAndRestartClearsIt) {
  FrameHandoff handoff;
  bool taken = true;
  std::thread waiter([&] {
    cv::Mat working;
    FrameStamp arrival;
    taken = handoff.take(working, arrival);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  handoff.stop();
  waiter.join();
  EXPECT_FALSE(taken);

  handoff.restart();
  std::thread late([&] {
    cv::Mat working;
    FrameStamp arrival;
    taken = handoff.take(working, arrival) && arrival.arrivalNs == 9;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ASSERT_TRUE(storeNumbered(handoff, 9));  // wakes the waiting take
  late.join();
  EXPECT_TRUE(taken);
}

}  // namespace

}  // namespace vistrel
