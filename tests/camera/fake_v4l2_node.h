// A fake V4L2 device behind the V4l2Io seam: one capture node (/dev/video0, "Fake Cam é") and a
// metadata node without capture. Its formats, its answers to negotiation, the frames it streams
// and its failures (a signal, an unplugged device) are programmable.
#pragma once

#include <linux/videodev2.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "camera/v4l2/v4l2_io.h"

namespace vistrel::camera::v4l2 {

// Top half red, bottom half blue.
inline cv::Mat testPicture(int width, int height) {
  cv::Mat picture(height, width, CV_8UC3, cv::Scalar(0, 0, 255));
  picture.rowRange(height / 2, height).setTo(cv::Scalar(255, 0, 0));
  return picture;
}

// The picture in `pixelFormat`, each row padded to `bytesPerLine` (0: unpadded).
inline std::vector<std::uint8_t> encode(std::uint32_t pixelFormat, const cv::Mat& bgr,
                                        std::size_t bytesPerLine = 0) {
  std::vector<std::uint8_t> bytes;
  if (pixelFormat == V4L2_PIX_FMT_MJPEG) {
    cv::imencode(".jpg", bgr, bytes, {cv::IMWRITE_JPEG_QUALITY, 95});
    return bytes;
  }
  for (int y = 0; y < bgr.rows; ++y) {
    const std::size_t rowStart = bytes.size();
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
    if (bytesPerLine > bytes.size() - rowStart) bytes.resize(rowStart + bytesPerLine, 0xEE);
  }
  return bytes;
}

class FakeNode final : public V4l2Io {
 public:
  struct Offer {
    std::uint32_t pixelFormat;
    std::vector<v4l2_frmsize_discrete> sizes;  // empty: a stepwise range 160x120 .. 1920x1080
    std::vector<v4l2_fract> intervals;
  };
  // Programming; set before the camera opens.
  std::vector<Offer> offers;
  v4l2_pix_format current{};
  // What the driver makes of a format set (it may change size and pixel format); by default it
  // takes any size of a pixel format it offers.
  std::function<void(v4l2_pix_format&)> adjust;
  // The bytes of frame n; by default the test picture at the current format.
  std::function<std::vector<std::uint8_t>(long n)> frameBytes;
  std::size_t paddedBytesPerLine = 0;      // reported and streamed for packed formats
  std::atomic<int> pollInterruptions{0};   // the next poll calls fail with EINTR
  std::atomic<int> ioctlInterruptions{0};  // the next ioctl calls fail with EINTR
  std::atomic<bool> gone{false};           // unplugged: poll is ready at once, every call ENODEV

  // Inspection.
  std::vector<v4l2_pix_format> setFormats;
  std::vector<v4l2_fract> setIntervals;
  int openDescriptors = 0;
  std::atomic<long> callsWhileGone{0};
  std::atomic<long> framesSent{0};

  std::vector<std::string> listDevices() override { return {"/dev/video0", "/dev/video1"}; }
  int open(const std::string& path) override {
    if (gone || (path != "/dev/video0" && path != "/dev/video1")) return errno = ENOENT, -1;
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
    if (gone) return ++callsWhileGone, 1;
    if (interrupted(pollInterruptions)) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::lock_guard<std::mutex> lock(mutex_);
    return streaming_ && !queued_.empty() ? 1 : 0;
  }
  int ioctl(int fd, unsigned long request, void* argument) override {
    if (gone) return ++callsWhileGone, errno = ENODEV, -1;
    if (interrupted(ioctlInterruptions)) return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    return handle(fd, request, argument) ? 0 : (errno = EINVAL, -1);
  }

 private:
  static constexpr int kCapture = 10;
  static constexpr int kMetadata = 11;
  static constexpr off_t kStride = 1 << 24;

  static bool interrupted(std::atomic<int>& interruptions) {
    int left = interruptions.load();
    while (left > 0 && !interruptions.compare_exchange_weak(left, left - 1)) {
    }
    if (left <= 0) return false;
    errno = EINTR;
    return true;
  }
  const Offer* offer(std::uint32_t pixelFormat) const {
    for (const Offer& o : offers) {
      if (o.pixelFormat == pixelFormat) return &o;
    }
    return nullptr;
  }
  bool handle(int fd, unsigned long request, void* argument);

  std::mutex mutex_;
  std::vector<std::vector<std::uint8_t>> buffers_;
  std::vector<std::uint32_t> queued_;
  bool streaming_ = false;
};

}  // namespace vistrel::camera::v4l2
