// MJPEG frames are outside input: a frame's own header may claim any size. Only frames that fit
// the negotiated size are decoded, and nothing is allocated for one that does not.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <fstream>
#include <iterator>

#include <opencv2/core.hpp>

#include "camera/v4l2/frame_decoder.h"
#include "fake_v4l2_node.h"

namespace vistrel::camera::v4l2 {
namespace {

std::vector<std::uint8_t> readFixture(const std::string& name) {
  std::ifstream file(std::string(VISTREL_TESTDATA_DIR) + "/faults/" + name, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// OpenCV's allocator, keeping the largest single allocation made through it.
class MeasuringAllocator final : public cv::MatAllocator {
 public:
  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step,
                         cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
    size_t total = CV_ELEM_SIZE(type);
    for (int i = 0; i < dims; ++i) total *= static_cast<size_t>(sizes[i]);
    if (total > largest) largest = total;
    return standard->allocate(dims, sizes, type, data, step, flags, usage);
  }
  bool allocate(cv::UMatData* data, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
    return standard->allocate(data, flags, usage);
  }
  void deallocate(cv::UMatData* data) const override { standard->deallocate(data); }

  cv::MatAllocator* standard = cv::Mat::getStdAllocator();
  mutable size_t largest = 0;
};

class MjpegFrames : public ::testing::Test {
 protected:
  void SetUp() override { cv::Mat::setDefaultAllocator(&allocator_); }
  void TearDown() override { cv::Mat::setDefaultAllocator(nullptr); }
  MeasuringAllocator allocator_;
};

TEST_F(MjpegFrames, HeadersClaimingHugeSizesAreRefusedBeforeAllocating) {
  FrameDecoder decoder;
  for (const char* name : {"mjpeg_frame_17735x19280.jpg", "mjpeg_frame_30000x30000.jpg",
                           "mjpeg_frame_65500x65500.jpg"}) {
    const std::vector<std::uint8_t> frame = readFixture(name);
    ASSERT_FALSE(frame.empty()) << name;
    cv::Mat bgr;
    EXPECT_FALSE(decoder.decode(V4L2_PIX_FMT_MJPEG, frame.data(), frame.size(), 640, 480, 0, bgr))
        << name;
    EXPECT_TRUE(bgr.empty()) << name;
    EXPECT_LE(allocator_.largest, 640u * 480u * 3u) << name << ": allocated for its header";
  }
}

TEST_F(MjpegFrames, FramesUpToTheNegotiatedSizeDecodeAtTheirOwnSize) {
  const struct {
    int width, height;
    bool decoded;
  } cases[] = {{64, 48, true}, {32, 24, true}, {128, 48, false}, {64, 96, false}};
  FrameDecoder decoder;  // one decoder for every frame, as a stream uses it
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> frame =
        encode(V4L2_PIX_FMT_MJPEG, testPicture(c.width, c.height));
    cv::Mat bgr;
    EXPECT_EQ(decoder.decode(V4L2_PIX_FMT_MJPEG, frame.data(), frame.size(), 64, 48, 0, bgr),
              c.decoded)
        << c.width << "x" << c.height;
    if (c.decoded) {
      EXPECT_EQ(bgr.size(), cv::Size(c.width, c.height));
    }
  }
}

TEST_F(MjpegFrames, CutAndEmptyFramesAreRefused) {
  const std::vector<std::uint8_t> whole = encode(V4L2_PIX_FMT_MJPEG, testPicture(64, 48));
  FrameDecoder decoder;
  cv::Mat bgr;
  EXPECT_FALSE(decoder.decode(V4L2_PIX_FMT_MJPEG, whole.data(), 0, 64, 48, 0, bgr));
  EXPECT_FALSE(decoder.decode(V4L2_PIX_FMT_MJPEG, whole.data(), 20, 64, 48, 0, bgr));
  EXPECT_TRUE(decoder.decode(V4L2_PIX_FMT_MJPEG, whole.data(), whole.size(), 64, 48, 0, bgr))
      << "the decoder is still sound after refusing";
}

}  // namespace
}  // namespace vistrel::camera::v4l2
