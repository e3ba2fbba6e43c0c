// The built-in sample camera below the session: its embedded portrait, the clip it plays and
// what a vtCap receives from it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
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
#include "camera/simulated/simulated_camera.h"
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

// The sample camera's budget, which holds every moving frame, and one for about half of them,
// so that kept frames, frames rendered because the budget was spent, and the still ones are all
// compared with the clip's own rendering.
TEST(ClipFrameCache, GivesEveryFrameExactlyAsRenderedWithinItsBudget) {
  const auto clip = std::make_shared<const SampleClip>(samplePortrait());
  struct Budget {
    std::size_t bytes;
    bool holdsEveryMovingFrame;
  };
  for (const Budget& budget : {Budget{kSampleFrameCacheBytes, true}, Budget{24u << 20, false}}) {
    SCOPED_TRACE("budget " + std::to_string(budget.bytes >> 20) + " MiB");
    ClipFrameCache cache(clip, budget.bytes);
    for (int index = 0; index < kSampleFrames; ++index) {
      const cv::Mat rendered = clip->frame(index).image;
      EXPECT_TRUE(samePixels(cache.image(index), rendered)) << "frame " << index << ", first loop";
      EXPECT_TRUE(samePixels(cache.image(index), rendered)) << "frame " << index << ", second loop";
    }
    if (budget.holdsEveryMovingFrame) {
      EXPECT_EQ(cache.framesHeld(), kSampleMovingFrames);
    } else {
      EXPECT_GT(cache.framesHeld(), kSampleMovingFrames / 3);
      EXPECT_LT(cache.framesHeld(), kSampleMovingFrames) << "the budget stopped the keeping";
    }
    EXPECT_LE(cache.bytesHeld(), budget.bytes);
    EXPECT_TRUE(cache.image(-1).empty());
    EXPECT_TRUE(cache.image(kSampleFrames).empty());
  }
}

TEST(ClipFrameCache, FreesTheKeptFramesWhenTheLastPlayerStops) {
  const auto clip = std::make_shared<const SampleClip>(samplePortrait());
  ClipFrameCache cache(clip, kSampleFrameCacheBytes);
  std::shared_ptr<void> first = cache.play();
  std::shared_ptr<void> second = cache.play();
  for (int index : {0, 1, 2}) cache.image(index);
  EXPECT_EQ(cache.framesHeld(), 3);
  first.reset();
  EXPECT_EQ(cache.framesHeld(), 3) << "another player still plays";
  second.reset();
  EXPECT_EQ(cache.framesHeld(), 0);
  EXPECT_EQ(cache.bytesHeld(), 0u);
  const std::shared_ptr<void> again = cache.play();
  EXPECT_TRUE(samePixels(cache.image(1), clip->frame(1).image)) << "rendered again";
  EXPECT_TRUE(samePixels(cache.image(1), clip->frame(1).image)) << "kept again";
  EXPECT_EQ(cache.framesHeld(), 1);
}

// Two streams playing the clip at once share what each keeps; the last to stop frees it.
TEST(ClipFrameCache, ServesPlayersOnSeveralThreadsAtOnce) {
  const auto clip = std::make_shared<const SampleClip>(samplePortrait());
  const auto cache = std::make_shared<ClipFrameCache>(clip, kSampleFrameCacheBytes);
  constexpr int kFrames = 12;
  std::vector<cv::Mat> rendered;
  for (int index = 0; index < kFrames; ++index) rendered.push_back(clip->frame(index).image);
  std::atomic<int> wrong{0};
  auto play = [&](int from) {
    FrameSource frames = clipPlayer(cache);
    for (int k = 0; k < 2 * kFrames; ++k) {
      const int index = (from + k) % kFrames;
      if (!samePixels(frames(index), rendered[index])) ++wrong;
    }
  };
  std::thread first(play, 0);
  std::thread second(play, kFrames / 2);
  first.join();
  second.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(cache->framesHeld(), 0) << "both players have stopped";
}

// The player makes each frame in the picture it made the last one in, unless that picture is
// still held elsewhere: then it is left as it was.
TEST(SampleClipFrames, ReusesOnlyAPictureNobodyHolds) {
  const SampleClip clip(samplePortrait());
  const FrameSource frames = sampleClipFrames();
  const cv::Mat held = frames(3);
  const cv::Mat next = frames(160);
  EXPECT_NE(held.data, next.data);
  EXPECT_TRUE(samePixels(held, clip.frame(3).image)) << "the held picture is unchanged";
  EXPECT_TRUE(samePixels(next, clip.frame(160).image));
  const std::uint8_t* pixels = frames(4).data;
  EXPECT_EQ(frames(5).data, pixels) << "a picture nobody holds is reused";
  EXPECT_TRUE(samePixels(frames(170), clip.frame(170).image));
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

// A host that closes the sample camera gets the memory of its kept frames back.
TEST(SampleCamera, FreesTheKeptFramesWhenItsStreamStops) {
  const auto clip = std::make_shared<const SampleClip>(samplePortrait());
  const auto cache = std::make_shared<ClipFrameCache>(clip, kSampleFrameCacheBytes);
  simulated::SimulatedDevice device;
  device.formats = {{kSampleWidth, kSampleHeight, "YUY2", 120}};
  device.frames = clipPlayer(cache);
  simulated::SimulatedBackend backend;
  backend.addDevice(device);
  std::unique_ptr<CameraDevice> camera = backend.openCamera(0);
  ASSERT_TRUE(camera);
  std::atomic<long> frames{0};
  std::unique_ptr<CaptureStream> stream =
      camera->start(device.formats[0], 120, [&frames](const Frame& frame) {
        if (!frame.endOfStream) ++frames;
      });
  ASSERT_TRUE(stream);
  for (int waited = 0; waited < 5000 && frames < 4; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(frames.load(), 4);
  EXPECT_GE(cache->framesHeld(), 3) << "frames are kept while the stream plays";
  stream.reset();
  EXPECT_EQ(cache->framesHeld(), 0);
  EXPECT_EQ(cache->bytesHeld(), 0u);
}

}  // namespace

}  // namespace vistrel
