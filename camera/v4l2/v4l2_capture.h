// mmap streaming from one negotiated node into a frame sink, one buffer at a time. The caller
// owns the loop (a thread of the backend's stream, or a test or fuzz driver calling pump()).
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "camera/capture_backend.h"
#include "camera/v4l2/frame_decoder.h"
#include "camera/v4l2/v4l2_node.h"

namespace vistrel::camera::v4l2 {

class Capture {
 public:
  Capture(std::shared_ptr<Node> node, NegotiatedFormat format, FrameSink sink);
  ~Capture();  // streams off and gives the buffers back
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  // Maps the driver's buffers, queues them and turns streaming on; false (reported) on failure.
  bool start();

  enum class Pumped { idle, frame, ended };
  // Waits up to `timeoutMs` for a buffer, delivers it and queues it again. `ended` when the
  // device is gone (ENODEV, EIO) or keeps failing: no frame can come any more.
  Pumped pump(int timeoutMs);

 private:
  struct Mapped {
    void* address;
    std::size_t length;
  };

  bool mapBuffers();
  void unmapBuffers();
  Pumped failedCall(const char* call, int error);
  void deliver(const std::uint8_t* data, std::size_t bytes, double timestamp);
  void reportDropped(std::size_t bytes);

  std::shared_ptr<Node> node_;
  NegotiatedFormat format_;
  FrameSink sink_;
  FrameDecoder decoder_;
  cv::Mat bgr_;
  std::vector<Mapped> mapped_;
  bool streaming_ = false;
  int failuresInARow_ = 0;
  bool droppedReported_ = false;
};

}  // namespace vistrel::camera::v4l2
