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

// A moving frame is kept packed: the clip's background fills most of each row, so a row keeps
// only the pixels from its first to its last one off the background (about half of the frame's
// bytes). Unpacking is two fills and a copy a row, a twentieth of a render or less. Frames are
// kept as they are first asked for until `budgetBytes` is held; later ones are rendered every
// time. The still frames are never kept: their sensor noise covers every pixel, and making one
// (two vector passes over the still picture and its noise) costs about as little as an unpack.
//
// Every frame is exactly the pixels SampleClip::frame renders. Thread-safe.
class ClipFrameCache {
 public:
  ClipFrameCache(std::shared_ptr<const SampleClip> clip, std::size_t budgetBytes);

  // The image of the clip's frame `index` (0 to kSampleFrames - 1), a new image each call;
  // an empty image for any other index.
  cv::Mat image(int index);

  std::size_t bytesHeld() const;
  int framesHeld() const;

 private:
  struct Packed {
    std::vector<std::uint16_t> spans;  // per row: first pixel off the background, one past last
    std::vector<std::uint8_t> pixels;  // each row's span, rows one after the other
  };
  static std::shared_ptr<const Packed> pack(const cv::Mat& image);
  static cv::Mat unpack(const Packed& packed);

  std::shared_ptr<const SampleClip> clip_;
  std::size_t budget_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<const Packed>> kept_;  // by frame index; null: not kept
  std::size_t bytes_ = 0;
  int frames_ = 0;
  bool full_ = false;  // a frame did not fit: none is packed any more
};

}  // namespace vistrel::camera::sample
