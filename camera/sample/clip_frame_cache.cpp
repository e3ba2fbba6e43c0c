#include "camera/sample/clip_frame_cache.h"

#include <cstring>

#include "camera/sample/frame_packing.h"

namespace vistrel::camera::sample {

namespace {

// Gives `image` pixels of its own for a frame of the clip, keeping the ones it has when no other
// cv::Mat shares them.
void ownFramePixels(cv::Mat& image) {
  if (image.u != nullptr && CV_XADD(&image.u->refcount, 0) > 1) image.release();
  image.create(kSampleHeight, kSampleWidth, CV_8UC3);
}

}  // namespace

ClipFrameCache::Store::Store(std::size_t size)
    : bytes(new std::uint8_t[size]), capacity(size), start(kSampleFrames, -1) {}

ClipFrameCache::ClipFrameCache(std::shared_ptr<const SampleClip> clip, std::size_t budgetBytes)
    : clip_(std::move(clip)), budget_(budgetBytes) {}

bool ClipFrameCache::image(int index, cv::Mat& image) {
  if (index < 0 || index >= kSampleFrames) {
    image.release();
    return false;
  }
  std::shared_ptr<const Store> store;
  std::ptrdiff_t start = -1;
  bool wanted = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    store = store_;
    if (store) start = store->start[index];
    wanted = index < kSampleMovingFrames && !full_;
  }
  ownFramePixels(image);
  if (start >= 0) {
    unpackFrame(store->bytes.get() + start, kSampleBackgroundLevel, image);
    return true;
  }
  if (!clip_->render(index, image)) {
    image.release();
    return false;
  }
  if (wanted) keep(index, packFrame(image, kSampleBackgroundLevel));
  return true;
}

cv::Mat ClipFrameCache::image(int index) {
  cv::Mat out;
  image(index, out);
  return out;
}

void ClipFrameCache::keep(int index, const std::vector<std::uint8_t>& packed) {
  if (packed.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!store_) store_ = std::make_shared<Store>(budget_);
  Store& store = *store_;
  if (store.start[index] >= 0) return;  // another thread kept it meanwhile
  if (packed.size() > store.capacity - store.used) {
    full_ = true;
    return;
  }
  std::memcpy(store.bytes.get() + store.used, packed.data(), packed.size());
  store.start[index] = static_cast<std::ptrdiff_t>(store.used);
  store.used += packed.size();
  ++store.frames;
}

std::shared_ptr<void> ClipFrameCache::play() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++players_;
  }
  return std::shared_ptr<void>(this, [](ClipFrameCache* cache) { cache->stopPlaying(); });
}

void ClipFrameCache::stopPlaying() {
  std::shared_ptr<Store> freed;  // freed outside the lock, once no unpack uses it any more
  std::lock_guard<std::mutex> lock(mutex_);
  if (--players_ > 0) return;
  freed = std::move(store_);
  full_ = false;
}

std::size_t ClipFrameCache::bytesHeld() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return store_ ? store_->used : 0;
}

int ClipFrameCache::framesHeld() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return store_ ? store_->frames : 0;
}

}  // namespace vistrel::camera::sample
