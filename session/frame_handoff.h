// The newest camera frame, handed from the camera's thread to the processing thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include <opencv2/core/mat.hpp>

namespace vistrel {

// The camera's thread converts each frame straight into the RGB working image (upright and
// mirrored, in one pass) in a buffer of its own and wakes the processing thread, which swaps it
// for the buffer it is done with: no copy, and no allocation once three buffers of the frame
// size exist. A frame that arrives before the last one was taken replaces it; only the newest
// is tracked.
// When a frame came: its arrival in the sink (steady clock) and the camera's own timestamp.
struct FrameStamp {
  std::int64_t arrivalNs = 0;
  double captureTime = 0.0;  // seconds on the stream's clock
};

class FrameHandoff {
 public:
  // Camera thread. `rows` start at `data`, `stride` bytes apart; bottomUp when the first row in
  // memory is the picture's bottom row. False (nothing stored) for a pixel size without a
  // conversion (1 to 4 bytes per pixel) or when memory runs out.
  bool store(const unsigned char* data, int width, int height, int channels, size_t stride,
             bool bottomUp, const FrameStamp& stamp);

  // Processing thread: waits until a frame is stored or stop() was called. True with the
  // newest frame swapped into `working` (the caller's previous buffer goes back for reuse);
  // false once stopped.
  bool take(cv::Mat& working, FrameStamp& stamp);
  // Ends every wait; take() answers false until restart().
  void stop();
  // A new session: no frame pending, not stopped.
  void restart();

 private:
  // Three buffers rotate: spare_ (the camera thread converts into it, outside mutex_),
  // pending_ (the newest frame) and the processing thread's working image.
  std::mutex convertMutex_;  // spare_: one camera thread at a time
  cv::Mat spare_;
  std::mutex mutex_;
  std::condition_variable stored_;
  cv::Mat pending_;
  bool fresh_ = false;
  bool stopped_ = false;
  FrameStamp stamp_;
};

// The stored frame's bytes (blue-green-red order for 3 and 4 channels, grey for 1, RGB555 words
// for 2) as an RGB image turned by 180 degrees (bottomUp) or mirrored left to right (top-down):
// in both cases the picture upright and mirrored, as a selfie view. Reuses `out` when its size
// fits. False for other channel counts.
bool convertMirrored(const unsigned char* data, int width, int height, int channels, size_t stride,
                     bool bottomUp, cv::Mat& out);

}  // namespace vistrel
