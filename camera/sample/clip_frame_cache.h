// The sample clip's frames kept once rendered, so that a camera playing the clip in a loop
// renders each frame once instead of once a loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "camera/sample/sample_clip.h"

namespace vistrel::camera::sample {

// A moving frame is kept packed (frame_packing.h): all 150 take about 45 MB, and unpacking one
// costs about a twentieth of rendering it. Frames are kept as they are first asked for, in one
// block of `budgetBytes` reserved when the first is kept (its pages are only used as it fills),
// until a frame does not fit; later ones are rendered every time. The still frames are never
// kept: their sensor noise covers every pixel, and making one (two vector passes over the still
// picture and its noise) costs about as little as an unpack.
//
// The kept frames are freed when the last player lets go of the clip (see play()), so that a
// host that closes the camera gets the memory back. Every frame is exactly the pixels
// SampleClip::frame renders. Thread-safe.
class ClipFrameCache {
 public:
  ClipFrameCache(std::shared_ptr<const SampleClip> clip, std::size_t budgetBytes);

  // Makes the clip's frame `index` (0 to kSampleFrames - 1) in `image`, in the pixels it has
  // unless another cv::Mat shares them (a picture someone still holds is never overwritten);
  // false, and `image` emptied, for any other index.
  bool image(int index, cv::Mat& image);
  cv::Mat image(int index);  // a new image each call

  // A player holds the returned token while it plays; the frames are kept while any token is
  // held and freed when the last one is released (they are rendered again when next asked for).
  // The cache must outlive its tokens.
  std::shared_ptr<void> play();

  std::size_t bytesHeld() const;
  int framesHeld() const;

 private:
  // The kept frames: packed one after another in `bytes`; where each starts, or none.
  struct Store {
    explicit Store(std::size_t capacity);
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t capacity;
    std::size_t used = 0;
    std::vector<std::ptrdiff_t> start;  // by frame index; -1: not kept
    int frames = 0;
  };
  void stopPlaying();
  void keep(int index, const std::vector<std::uint8_t>& packed);

  std::shared_ptr<const SampleClip> clip_;
  std::size_t budget_;
  mutable std::mutex mutex_;
  // Shared with the unpacks in progress, so that freeing the frames never pulls them from under
  // one.
  std::shared_ptr<Store> store_;
  bool full_ = false;  // a frame did not fit: none is packed any more until the frames are freed
  int players_ = 0;
};

}  // namespace vistrel::camera::sample
