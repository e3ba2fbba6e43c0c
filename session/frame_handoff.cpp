#include "session/frame_handoff.h"

#include <algorithm>
#include <exception>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <opencv2/imgproc.hpp>

namespace vistrel {

namespace {

#if defined(__SSE2__)
__m128i reversed16(__m128i v) {
  v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));    // the four 32-bit words
  v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));  // the 16-bit halves of each word
  v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
  return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));  // the bytes of each half
}
#endif

// out[i] = in[count - 1 - i]; 16 bytes at a time where the processor has SSE2 (every x86-64).
void reverseBytes(const unsigned char* in, size_t count, unsigned char* out) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= count; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + count - i - 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), reversed16(block));
  }
#endif
  std::reverse_copy(in, in + (count - i), out + i);
}

// Each output row is one input row read backwards with the channels swapped. With 3 bytes a
// pixel, blue first, that is exactly the row's bytes in reverse order.
void reverseRowsBgrToRgb(const unsigned char* data, int width, int height, int channels,
                         size_t stride, bool bottomUp, cv::Mat& out) {
  for (int y = 0; y < height; ++y) {
    const int sourceRow = bottomUp ? height - 1 - y : y;
    const unsigned char* row = data + static_cast<size_t>(sourceRow) * stride;
    unsigned char* o = out.ptr<unsigned char>(y);
    if (channels == 3) {
      reverseBytes(row, static_cast<size_t>(width) * 3, o);
      continue;
    }
    const unsigned char* in = row + static_cast<size_t>(width - 1) * channels;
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

}  // namespace vistrel
