#include "session/frame_handoff.h"

#include <exception>

#include <opencv2/imgproc.hpp>

namespace {

// 3 or 4 bytes per pixel, blue first: each output row is one input row read backwards, with
// the channels swapped in the same pass.
void reverseRowsBgrToRgb(const unsigned char* data, int width, int height, int channels,
                         size_t stride, bool bottomUp, cv::Mat& out) {
  for (int y = 0; y < height; ++y) {
    const int sourceRow = bottomUp ? height - 1 - y : y;
    const unsigned char* in =
        data + static_cast<size_t>(sourceRow) * stride + static_cast<size_t>(width - 1) * channels;
    unsigned char* o = out.ptr<unsigned char>(y);
    for (int x = 0; x < width; ++x, in -= channels, o += 3) {
      o[0] = in[2];
      o[1] = in[1];
      o[2] = in[0];
    }
  }
}

}  // namespace

bool convertMirrored(const unsigned char* data, int width, int height, int channels, size_t stride,
                     bool bottomUp, cv::Mat& out) {
  if (channels < 1 || channels > 4) return false;
  out.create(height, width, CV_8UC3);
  if (channels >= 3) {
    reverseRowsBgrToRgb(data, width, height, channels, stride, bottomUp, out);
    return true;
  }
  // Grey and RGB555 cameras are rare: OpenCV's conversion, then the turn.
  const cv::Mat frame(height, width, CV_8UC(channels), const_cast<unsigned char*>(data), stride);
  cv::cvtColor(frame, out, channels == 1 ? cv::COLOR_GRAY2RGB : cv::COLOR_BGR5552RGB);
  cv::flip(out, out, bottomUp ? -1 : 1);
  return true;
}

bool FrameHandoff::store(const unsigned char* data, int width, int height, int channels,
                         size_t stride, bool bottomUp, const FrameStamp& stamp) {
  std::lock_guard<std::mutex> converting(convertMutex_);
  try {
    if (!convertMirrored(data, width, height, channels, stride, bottomUp, spare_)) return false;
  } catch (const std::exception&) {
    return false;  // out of memory for one frame: the previous frame stays the newest
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cv::swap(pending_, spare_);
    fresh_ = true;
    stamp_ = stamp;
  }
  stored_.notify_one();
  return true;
}

bool FrameHandoff::take(cv::Mat& working, FrameStamp& stamp) {
  std::unique_lock<std::mutex> lock(mutex_);
  stored_.wait(lock, [this] { return fresh_ || stopped_; });
  if (stopped_) return false;
  cv::swap(working, pending_);  // pending_ now holds the buffer the caller is done with
  fresh_ = false;
  stamp = stamp_;
  return true;
}

void FrameHandoff::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  stored_.notify_all();
}

void FrameHandoff::restart() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = false;
  fresh_ = false;
}
