// The V4L2 framework over a fake device node: enumeration, catalogue, negotiation, conversion.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include <opencv2/imgcodecs.hpp>

#include "camera/v4l2/frame_decoder.h"
#include "camera/v4l2/v4l2_framework.h"
#include "camera/video_format.h"
#include "camera/vt_cap.h"
#include "first_device_catalogue.h"

namespace vtcamera::v4l2 {
namespace {

// Top half red, bottom half blue.
cv::Mat testPicture(int width, int height) {
  cv::Mat picture(height, width, CV_8UC3, cv::Scalar(0, 0, 255));
  picture.rowRange(height / 2, height).setTo(cv::Scalar(255, 0, 0));
  return picture;
}

std::vector<std::uint8_t> encode(std::uint32_t pixelFormat, const cv::Mat& bgr) {
  std::vector<std::uint8_t> bytes;
  if (pixelFormat == V4L2_PIX_FMT_MJPEG) {
    cv::imencode(".jpg", bgr, bytes, {cv::IMWRITE_JPEG_QUALITY, 95});
    return bytes;
  }
  for (int y = 0; y < bgr.rows; ++y) {
    for (int x = 0; x < bgr.cols; ++x) {
      const cv::Vec3b p = bgr.at<cv::Vec3b>(y, x);
      const double b = p[0], g = p[1], r = p[2];
      if (pixelFormat == V4L2_PIX_FMT_BGR24) {
        bytes.insert(bytes.end(), {p[0], p[1], p[2]});
      } else if (pixelFormat == V4L2_PIX_FMT_RGB24) {
        bytes.insert(bytes.end(), {p[2], p[1], p[0]});
      } else if (pixelFormat == V4L2_PIX_FMT_YUYV) {
        // BT.601 studio range; U for even pixels, V for odd ones (one colour per pair here).
        const auto luma = static_cast<std::uint8_t>(16 + 0.257 * r + 0.504 * g + 0.098 * b);
        const auto chroma =
            static_cast<std::uint8_t>(x % 2 == 0 ? 128 - 0.148 * r - 0.291 * g + 0.439 * b
                                                 : 128 + 0.439 * r - 0.368 * g - 0.071 * b);
        bytes.insert(bytes.end(), {luma, chroma});
      }
    }
  }
  return bytes;
}

// One capture node (/dev/video0, "Fake Cam é") and a metadata node without capture.
class FakeNode final : public V4l2Io {
 public:
  struct Offer {
    std::uint32_t pixelFormat;
    std::vector<cv::Size> sizes;  // empty: a stepwise range 160x120 .. 1920x1080, step 8
    std::vector<v4l2_fract> intervals;
  };
  std::vector<Offer> offers;
  v4l2_pix_format current{};
  std::vector<v4l2_pix_format> setFormats;
  std::vector<v4l2_fract> setIntervals;
  int openDescriptors = 0;

  std::vector<std::string> listDevices() override { return {"/dev/video0", "/dev/video1"}; }
  int open(const std::string& path) override {
    if (path != "/dev/video0" && path != "/dev/video1") return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    ++openDescriptors;
    return path == "/dev/video0" ? kCapture : kMetadata;
  }
  int close(int) override {
    std::lock_guard<std::mutex> lock(mutex_);
    --openDescriptors;
    return 0;
  }
  void* mmap(std::size_t, int, off_t offset) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t index = static_cast<size_t>(offset) / kStride;
    return index < buffers_.size() ? buffers_[index].data() : nullptr;
  }
  int munmap(void*, std::size_t) override { return 0; }
  int poll(int, int) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::lock_guard<std::mutex> lock(mutex_);
    return streaming_ && !queued_.empty() ? 1 : 0;
  }
  int ioctl(int fd, unsigned long request, void* argument) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return handle(fd, request, argument) ? 0 : (errno = EINVAL, -1);
  }

 private:
  static constexpr int kCapture = 10;
  static constexpr int kMetadata = 11;
  static constexpr off_t kStride = 1 << 20;

  const Offer* offer(std::uint32_t pixelFormat) const {
    for (const Offer& o : offers) {
      if (o.pixelFormat == pixelFormat) return &o;
    }
    return nullptr;
  }

  bool handle(int fd, unsigned long request, void* argument) {
    if (request == VIDIOC_QUERYCAP) {
      auto* caps = static_cast<v4l2_capability*>(argument);
      std::strcpy(reinterpret_cast<char*>(caps->card), "Fake Cam \xc3\xa9");
      caps->capabilities = V4L2_CAP_DEVICE_CAPS | V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE |
                           V4L2_CAP_STREAMING;
      caps->device_caps = fd == kCapture ? V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING
                                         : V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
      return true;
    }
    if (fd != kCapture) return false;
    switch (request) {
      case VIDIOC_ENUM_FMT: {
        auto* format = static_cast<v4l2_fmtdesc*>(argument);
        if (format->index >= offers.size()) return false;
        format->pixelformat = offers[format->index].pixelFormat;
        return true;
      }
      case VIDIOC_ENUM_FRAMESIZES: {
        auto* size = static_cast<v4l2_frmsizeenum*>(argument);
        const Offer* o = offer(size->pixel_format);
        if (!o) return false;
        if (o->sizes.empty()) {
          if (size->index > 0) return false;
          size->type = V4L2_FRMSIZE_TYPE_STEPWISE;
          size->stepwise = {160, 1920, 8, 120, 1080, 8};
          return true;
        }
        if (size->index >= o->sizes.size()) return false;
        size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        size->discrete.width = o->sizes[size->index].width;
        size->discrete.height = o->sizes[size->index].height;
        return true;
      }
      case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* interval = static_cast<v4l2_frmivalenum*>(argument);
        const Offer* o = offer(interval->pixel_format);
        if (!o || interval->index >= o->intervals.size()) return false;
        interval->type = V4L2_FRMIVAL_TYPE_DISCRETE;
        interval->discrete = o->intervals[interval->index];
        return true;
      }
      case VIDIOC_G_FMT:
        static_cast<v4l2_format*>(argument)->fmt.pix = current;
        return true;
      case VIDIOC_S_FMT: {
        v4l2_pix_format& pix = static_cast<v4l2_format*>(argument)->fmt.pix;
        setFormats.push_back(pix);
        if (!offer(pix.pixelformat)) pix.pixelformat = current.pixelformat;
        current = pix;
        return true;
      }
      case VIDIOC_G_PARM:
        return false;
      case VIDIOC_S_PARM:
        setIntervals.push_back(static_cast<v4l2_streamparm*>(argument)->parm.capture.timeperframe);
        return true;
      case VIDIOC_REQBUFS: {
        auto* request = static_cast<v4l2_requestbuffers*>(argument);
        buffers_.assign(request->count,
                        std::vector<std::uint8_t>(current.width * current.height * 4 + 65536));
        queued_.clear();
        return true;
      }
      case VIDIOC_QUERYBUF: {
        auto* buffer = static_cast<v4l2_buffer*>(argument);
        if (buffer->index >= buffers_.size()) return false;
        buffer->length = static_cast<std::uint32_t>(buffers_[buffer->index].size());
        buffer->m.offset = static_cast<std::uint32_t>(buffer->index * kStride);
        return true;
      }
      case VIDIOC_QBUF:
        queued_.push_back(static_cast<v4l2_buffer*>(argument)->index);
        return true;
      case VIDIOC_DQBUF: {
        if (queued_.empty()) return false;
        auto* buffer = static_cast<v4l2_buffer*>(argument);
        buffer->index = queued_.front();
        queued_.erase(queued_.begin());
        const auto bytes =
            encode(current.pixelformat,
                   testPicture(static_cast<int>(current.width), static_cast<int>(current.height)));
        std::copy(bytes.begin(), bytes.end(), buffers_[buffer->index].begin());
        buffer->bytesused = static_cast<std::uint32_t>(bytes.size());
        return true;
      }
      case VIDIOC_STREAMON:
        streaming_ = true;
        return true;
      case VIDIOC_STREAMOFF:
        streaming_ = false;
        return true;
      default:
        return false;
    }
  }

  std::mutex mutex_;
  std::vector<std::vector<std::uint8_t>> buffers_;
  std::vector<std::uint32_t> queued_;
  bool streaming_ = false;
};

struct Received {
  std::mutex mutex;
  long frames = 0;
  int width = 0, height = 0, channels = 0;
  std::vector<std::uint8_t> data;
} received;

void recordFrame(double, unsigned char* data, int width, int height, int channels) {
  std::lock_guard<std::mutex> lock(received.mutex);
  ++received.frames;
  received.width = width;
  received.height = height;
  received.channels = channels;
  received.data.assign(data, data + static_cast<size_t>(width) * height * channels);
}

class V4l2Camera : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard<std::mutex> lock(received.mutex);
    received.frames = 0;
    node_->current = {};
    node_->current.width = 640;
    node_->current.height = 480;
    node_->current.pixelformat = V4L2_PIX_FMT_YUYV;
  }
  void use(int screenBits = 24) {
    camera_.useFramework(std::make_shared<V4l2Framework>(node_, screenBits));
  }
  bool waitForFrame() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard<std::mutex> lock(received.mutex);
        if (received.frames > 0) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  std::shared_ptr<FakeNode> node_ = std::make_shared<FakeNode>();
  vtCap camera_;
};

TEST_F(V4l2Camera, ListsCaptureNodesByCardName) {
  node_->offers = {{V4L2_PIX_FMT_YUYV, {{640, 480}}, {{1, 30}}}};
  use();
  std::vector<char> buffer(256);
  int length = static_cast<int>(buffer.size());
  ASSERT_EQ(camera_.listCameras(buffer.data(), &length), 1) << "the metadata node is no camera";
  EXPECT_EQ(std::string(buffer.data(), length),
            "[{\"camera_index\":0,\"camera_name\":\"Fake Cam \\u00e9\"}]\n");
  EXPECT_EQ(node_->openDescriptors, 0);
}

TEST_F(V4l2Camera, CatalogueFromFormatsSizesAndIntervals) {
  node_->offers = {
      {V4L2_PIX_FMT_YUYV, {{640, 480}, {1280, 720}}, {{1, 30}, {1, 15}}},
      {V4L2_PIX_FMT_MJPEG, {}, {{1, 60}}},
  };
  V4l2Framework framework(node_);
  std::vector<VideoFormat> catalogue;
  ASSERT_TRUE(firstDeviceCatalogue(framework, catalogue));
  const std::vector<VideoFormat> expected = {
      {640, 480, "YUYV", 30},  {640, 480, "YUYV", 15},  {1280, 720, "YUYV", 30},
      {1280, 720, "YUYV", 15}, {320, 240, "MJPG", 60},  {640, 480, "MJPG", 60},
      {800, 600, "MJPG", 60},  {1024, 768, "MJPG", 60}, {1280, 720, "MJPG", 60},
      {1280, 960, "MJPG", 60}, {1920, 1080, "MJPG", 60}};
  EXPECT_EQ(catalogue, expected);
  EXPECT_EQ(node_->openDescriptors, 0);
}

TEST_F(V4l2Camera, NegotiatesTheNearestSizeAndRate) {
  node_->offers = {{V4L2_PIX_FMT_YUYV, {{640, 480}, {1280, 720}}, {{1, 30}}}};
  use();
  ASSERT_EQ(camera_.open(0, recordFrame, 1920, 1080, 60), 0);
  ASSERT_TRUE(waitForFrame());
  camera_.stop();
  ASSERT_EQ(node_->setFormats.size(), 1u);
  EXPECT_EQ(node_->setFormats[0].width, 1280u);
  EXPECT_EQ(node_->setFormats[0].height, 720u);
  EXPECT_EQ(node_->setFormats[0].pixelformat, V4L2_PIX_FMT_YUYV) << "the current subtype stays";
  ASSERT_EQ(node_->setIntervals.size(), 1u);
  EXPECT_EQ(node_->setIntervals[0].numerator * 10000000ull / node_->setIntervals[0].denominator,
            166666u);
  EXPECT_EQ(received.width, 1280);
  EXPECT_EQ(received.height, 720);
  EXPECT_EQ(node_->openDescriptors, 0);
}

// Each pixel format arrives as BGR(+filler), bottom row first.
TEST_F(V4l2Camera, ConvertsEachPixelFormatIntoTheFrameContract) {
  const struct {
    std::uint32_t pixelFormat;
    int screenBits;
    int tolerance;
  } cases[] = {{V4L2_PIX_FMT_YUYV, 24, 12},
               {V4L2_PIX_FMT_MJPEG, 24, 24},
               {V4L2_PIX_FMT_RGB24, 24, 0},
               {V4L2_PIX_FMT_BGR24, 32, 0}};
  for (const auto& c : cases) {
    SetUp();
    node_->offers = {{c.pixelFormat, {{32, 16}}, {{1, 30}}}};
    node_->current.pixelformat = c.pixelFormat;
    use(c.screenBits);
    ASSERT_EQ(camera_.open(0, recordFrame, 32, 16, 30), 0) << c.pixelFormat;
    ASSERT_TRUE(waitForFrame()) << c.pixelFormat;
    camera_.stop();
    std::lock_guard<std::mutex> lock(received.mutex);
    const int channels = c.screenBits / 8;
    ASSERT_EQ(received.channels, channels);
    ASSERT_EQ(received.data.size(), 32u * 16u * channels);
    const std::uint8_t* bottom = received.data.data();  // a blue pixel
    const std::uint8_t* top = received.data.data() + received.data.size() - channels;  // red
    const int expectedBottom[] = {255, 0, 0}, expectedTop[] = {0, 0, 255};
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(bottom[k], expectedBottom[k], c.tolerance) << c.pixelFormat << " byte " << k;
      EXPECT_NEAR(top[k], expectedTop[k], c.tolerance) << c.pixelFormat << " byte " << k;
    }
  }
}

TEST_F(V4l2Camera, UnconvertibleFormatFailsTheOpen) {
  node_->offers = {{V4L2_PIX_FMT_NV12, {{640, 480}}, {{1, 30}}}};
  node_->current.pixelformat = V4L2_PIX_FMT_NV12;
  use();
  EXPECT_EQ(camera_.open(0, recordFrame, 640, 480, 30), -1);
  EXPECT_EQ(node_->openDescriptors, 0);
}

TEST(FrameDecoder, RejectsShortAndUnknownBuffers) {
  const cv::Mat picture = testPicture(4, 2);
  const auto yuyv = encode(V4L2_PIX_FMT_YUYV, picture);
  cv::Mat bgr;
  EXPECT_TRUE(decodeFrame(V4L2_PIX_FMT_YUYV, yuyv.data(), yuyv.size(), 4, 2, bgr));
  EXPECT_EQ(bgr.size(), cv::Size(4, 2));
  EXPECT_FALSE(decodeFrame(V4L2_PIX_FMT_YUYV, yuyv.data(), yuyv.size() - 1, 4, 2, bgr));
  EXPECT_FALSE(decodeFrame(V4L2_PIX_FMT_NV12, yuyv.data(), yuyv.size(), 4, 2, bgr));
  const std::uint8_t garbage[16] = {1, 2, 3};
  EXPECT_FALSE(decodeFrame(V4L2_PIX_FMT_MJPEG, garbage, sizeof garbage, 4, 2, bgr));
}

TEST(V4l2Smoke, RealDeviceDeliversAFrame) {
  vtCap camera;  // the platform framework: V4L2 on the system's nodes
  if (camera.countCameras() <= 0) GTEST_SKIP() << "no V4L2 capture device on this machine";
  {
    std::lock_guard<std::mutex> lock(received.mutex);
    received.frames = 0;
  }
  ASSERT_EQ(camera.open(0, recordFrame, 640, 480, 30), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  long frames = 0;
  while (frames == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard<std::mutex> lock(received.mutex);
    frames = received.frames;
  }
  camera.stop();
  EXPECT_GT(frames, 0);
}

}  // namespace
}  // namespace vtcamera::v4l2
