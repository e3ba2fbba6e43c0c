// The built-in sample camera below the session: its embedded portrait, the clip it plays and
// what a vtCap receives from it.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "camera/sample/clip_frame_cache.h"
#include "camera/sample/sample_camera.h"
#include "camera/sample/sample_clip.h"
#include "camera/sample/sample_portrait.h"
#include "camera/vt_cap.h"

namespace vistrel {

namespace {

using namespace vistrel::camera;
using namespace vistrel::camera::sample;
using vistrel::camera::simulated::FrameSource;

bool samePixels(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST(SamplePortrait, IsTheTestPortraitPixelForPixel) {
  const cv::Mat expected =
      cv::imread(std::string(VISTREL_TESTDATA_DIR) + "/astronaut.png", cv::IMREAD_COLOR);
  ASSERT_FALSE(expected.empty()) << "the test portrait is readable";
  const cv::Mat embedded = samplePortrait();
  EXPECT_TRUE(samePixels(embedded, expected))
      << "embedded " << embedded.cols << "x" << embedded.rows;
}

TEST(SampleClipFrames, PlayTheClipInALoop) {
  const SampleClip clip(samplePortrait());
  const FrameSource frames = sampleClipFrames();
  // The first moving frame, one mid-way, the first and last still ones, then the same again.
  for (long n : {0L, 75L, 150L, 179L}) {
    const cv::Mat expected = clip.frame(static_cast<int>(n)).image;
    ASSERT_EQ(expected.size(), cv::Size(kSampleWidth, kSampleHeight)) << "frame " << n;
    EXPECT_TRUE(samePixels(frames(n), expected)) << "frame " << n;
    EXPECT_TRUE(samePixels(frames(n + kSampleFrames), expected))
        << "frame " << n << ", second loop";
    EXPECT_TRUE(samePixels(frames(n + 7 * kSampleFrames), expected))
        << "frame " << n << ", 8th loop";
  }
  EXPECT_FALSE(samePixels(frames(150), frames(151))) << "each still frame has noise of its own";
}

// A budget for about half of the moving frames, so that kept frames, frames rendered because
// the budget was spent, and the still ones are all compared with the clip's own rendering.
TEST(ClipFrameCache, GivesEveryFrameExactlyAsRenderedWithinItsBudget) {
  const auto clip = std::make_shared<const SampleClip>(samplePortrait());
  constexpr std::size_t kBudget = std::size_t{32} << 20;
  ClipFrameCache cache(clip, kBudget);
  for (int index = 0; index < kSampleFrames; ++index) {
    const cv::Mat rendered = clip->frame(index).image;
    EXPECT_TRUE(samePixels(cache.image(index), rendered)) << "frame " << index << ", first loop";
    EXPECT_TRUE(samePixels(cache.image(index), rendered)) << "frame " << index << ", second loop";
  }
  EXPECT_GT(cache.framesHeld(), kSampleMovingFrames / 3);
  EXPECT_LT(cache.framesHeld(), kSampleMovingFrames) << "the budget stopped the keeping";
  EXPECT_LE(cache.bytesHeld(), kBudget);
  EXPECT_TRUE(cache.image(-1).empty());
  EXPECT_TRUE(cache.image(kSampleFrames).empty());
}

TEST(SampleClip, HasNoFramesOutsideItsLengthOrWithoutAPortrait) {
  const SampleClip clip(samplePortrait());
  EXPECT_TRUE(clip.frame(-1).image.empty());
  EXPECT_TRUE(clip.frame(kSampleFrames).image.empty());
  EXPECT_TRUE(SampleClip(cv::Mat()).frame(0).image.empty());
}

// What the sink receives, shared with the capture thread.
struct Received {
  std::mutex mutex;
  std::vector<double> times;
  int width = 0, height = 0, channels = 0;
  cv::Mat first;  // top-down BGR
} received;

void sink(const Frame& frame) {
  if (frame.endOfStream) return;
  std::lock_guard<std::mutex> lock(received.mutex);
  if (received.times.empty() && frame.channels == 3) {
    const cv::Mat rows(frame.height, frame.width, CV_8UC3, const_cast<std::uint8_t*>(frame.data),
                       frame.stride);
    if (frame.rows == RowOrder::bottomUp) {
      cv::flip(rows, received.first, 0);
    } else {
      rows.copyTo(received.first);
    }
  }
  received.times.push_back(frame.timestamp);
  received.width = frame.width;
  received.height = frame.height;
  received.channels = frame.channels;
}

TEST(SampleCamera, IsTheOnlyCameraListed) {
  vtCap camera;
  camera.useBackend(makeSampleCamera());
  EXPECT_EQ(camera.countCameras(), 1);
  char buffer[256];
  int length = sizeof buffer;
  ASSERT_EQ(camera.listCameras(buffer, &length), 1);
  EXPECT_EQ(std::string(buffer, length),
            "[{\"camera_index\":0,\"camera_name\":\"vistrel sample camera\"}]\n");
}

struct Mode {
  int width, height, fps;
};

TEST(SampleCamera, DeliversTheClipAtTheOpenedSizeAndRate) {
  const SampleClip clip(samplePortrait());
  for (const Mode& mode : {Mode{640, 480, 30}, Mode{1280, 720, 60}, Mode{1920, 1080, 30}}) {
    SCOPED_TRACE(std::to_string(mode.width) + "x" + std::to_string(mode.height) + "@" +
                 std::to_string(mode.fps));
    {
      std::lock_guard<std::mutex> lock(received.mutex);
      received.times.clear();
    }
    vtCap camera;
    camera.useBackend(makeSampleCamera());
    ASSERT_EQ(camera.open(0, sink, mode.width, mode.height, mode.fps), 0);
    for (int waited = 0; waited < 5000; waited += 10) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::lock_guard<std::mutex> lock(received.mutex);
      if (received.times.size() >= 4) break;
    }
    camera.stop();
    std::lock_guard<std::mutex> lock(received.mutex);
    ASSERT_GE(received.times.size(), 4u);
    EXPECT_EQ(received.width, mode.width);
    EXPECT_EQ(received.height, mode.height);
    EXPECT_EQ(received.channels, 3) << "blue-green-red bytes";
    for (size_t i = 0; i < received.times.size(); ++i) {
      EXPECT_NEAR(received.times[i], static_cast<double>(i) / mode.fps, 1e-6) << "sample " << i;
    }
    if (mode.width == kSampleWidth && mode.height == kSampleHeight) {
      EXPECT_TRUE(samePixels(received.first, clip.frame(0).image)) << "the clip's first frame";
    }
  }
}

}  // namespace

}  // namespace vistrel
