#include "camera/sample/clip_frame_cache.h"

#include <cstring>

namespace vistrel::camera::sample {

namespace {

constexpr int kChannels = 3;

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

cv::Mat ClipFrameCache::unpack(const Packed& packed) {
  cv::Mat image(kSampleHeight, kSampleWidth, CV_8UC3);
  const std::uint8_t* in = packed.pixels.data();
  for (int y = 0; y < kSampleHeight; ++y) {
    std::uint8_t* row = image.ptr<std::uint8_t>(y);
    const size_t first = packed.spans[2 * y] * static_cast<size_t>(kChannels);
    const size_t end = packed.spans[2 * y + 1] * static_cast<size_t>(kChannels);
    const size_t rowBytes = static_cast<size_t>(kSampleWidth) * kChannels;
    // Every channel of the background has the same level, so a fill of bytes paints it.
    std::memset(row, kSampleBackgroundLevel, first);
    if (end > first) std::memcpy(row + first, in, end - first);
    std::memset(row + end, kSampleBackgroundLevel, rowBytes - end);
    in += end - first;
  }
  return image;
}

}  // namespace vistrel::camera::sample
