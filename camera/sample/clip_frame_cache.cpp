#include "camera/sample/clip_frame_cache.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vtcamera::sample {

namespace {

constexpr int kChannels = 3;

// out[0..bytes) = row[0..bytes); streamed past the caches when `out` allows 16-byte stores.
void writeRow(const std::uint8_t* row, size_t bytes, std::uint8_t* out) {
  size_t done = 0;
#if defined(__SSE2__)
  if (reinterpret_cast<std::uintptr_t>(out) % 16 == 0) {
    for (; done + 16 <= bytes; done += 16) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + done),
                       _mm_load_si128(reinterpret_cast<const __m128i*>(row + done)));
    }
  }
#endif
  std::memcpy(out + done, row + done, bytes - done);
}

bool offBackground(const std::uint8_t* pixel) {
  return pixel[0] != kSampleBackgroundLevel || pixel[1] != kSampleBackgroundLevel ||
         pixel[2] != kSampleBackgroundLevel;
}

}  // namespace

ClipFrameCache::ClipFrameCache(std::shared_ptr<const SampleClip> clip, std::size_t budgetBytes)
    : clip_(std::move(clip)), budget_(budgetBytes), kept_(kSampleFrames) {}

cv::Mat ClipFrameCache::image(int index) {
  if (index < 0 || index >= kSampleFrames) return cv::Mat();
  bool wanted = false;
  std::shared_ptr<const Packed> kept;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    kept = kept_[index];
    wanted = index < kSampleMovingFrames && !full_;
  }
  if (kept) return unpack(*kept);
  cv::Mat frame = clip_->frame(index).image;
  if (!wanted || frame.size() != cv::Size(kSampleWidth, kSampleHeight) || frame.type() != CV_8UC3)
    return frame;
  std::shared_ptr<const Packed> packed = pack(frame);
  const std::size_t bytes = packed->spans.size() * sizeof(std::uint16_t) + packed->pixels.size();
  std::lock_guard<std::mutex> lock(mutex_);
  if (kept_[index]) return frame;  // another thread kept it meanwhile
  if (bytes_ + bytes > budget_) {
    full_ = true;
    return frame;
  }
  kept_[index] = std::move(packed);
  bytes_ += bytes;
  ++frames_;
  return frame;
}

std::size_t ClipFrameCache::bytesHeld() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

int ClipFrameCache::framesHeld() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_;
}

std::shared_ptr<const ClipFrameCache::Packed> ClipFrameCache::pack(const cv::Mat& image) {
  auto packed = std::make_shared<Packed>();
  packed->spans.resize(2 * static_cast<size_t>(image.rows));
  size_t bytes = 0;
  for (int y = 0; y < image.rows; ++y) {
    const std::uint8_t* row = image.ptr<std::uint8_t>(y);
    int first = 0;
    int end = image.cols;
    while (first < end && !offBackground(row + first * kChannels)) ++first;
    while (end > first && !offBackground(row + (end - 1) * kChannels)) --end;
    packed->spans[2 * y] = static_cast<std::uint16_t>(first);
    packed->spans[2 * y + 1] = static_cast<std::uint16_t>(end);
    bytes += static_cast<size_t>(end - first) * kChannels;
  }
  packed->pixels.resize(bytes);
  std::uint8_t* out = packed->pixels.data();
  for (int y = 0; y < image.rows; ++y) {
    const size_t first = packed->spans[2 * y] * static_cast<size_t>(kChannels);
    const size_t end = packed->spans[2 * y + 1] * static_cast<size_t>(kChannels);
    if (end > first) std::memcpy(out, image.ptr<std::uint8_t>(y) + first, end - first);
    out += end - first;
  }
  return packed;
}

// Each row is put together in a buffer that stays in the core's first-level cache, then written
// out past the caches where the processor can (SSE2 streaming stores): a frame the session
// leaves out (a tracking rate) is never read, and one it takes is read once by its conversion,
// so caching the frame's 0.9 MB would only push the tracker's network weights out of the caches
// the two threads share when they run on one core.
cv::Mat ClipFrameCache::unpack(const Packed& packed) {
  constexpr size_t kRowBytes = static_cast<size_t>(kSampleWidth) * kChannels;
  cv::Mat image(kSampleHeight, kSampleWidth, CV_8UC3);
  alignas(16) std::uint8_t assembled[kRowBytes];
  const std::uint8_t* in = packed.pixels.data();
  for (int y = 0; y < kSampleHeight; ++y) {
    const size_t first = packed.spans[2 * y] * static_cast<size_t>(kChannels);
    const size_t end = packed.spans[2 * y + 1] * static_cast<size_t>(kChannels);
    // Every channel of the background has the same level, so a fill of bytes paints it.
    std::memset(assembled, kSampleBackgroundLevel, first);
    if (end > first) std::memcpy(assembled + first, in, end - first);
    std::memset(assembled + end, kSampleBackgroundLevel, kRowBytes - end);
    in += end - first;
    writeRow(assembled, kRowBytes, image.ptr<std::uint8_t>(y));
  }
#if defined(__SSE2__)
  _mm_sfence();  // the streamed rows are visible before the frame is handed on
#endif
  return image;
}

}  // namespace vtcamera::sample
