// One open V4L2 device node: its controls (retried while a signal interrupts them, failures
// reported with the call's name and strerror), the capture nodes of the system, the formats a
// node offers and the negotiation of one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camera/v4l2/v4l2_io.h"
#include "camera/video_format.h"

namespace vistrel::camera::v4l2 {

// Frame sides outside 1 ... kMaxSide are no webcam's: they are passed over in the catalogue and
// refused in negotiation.
constexpr std::uint32_t kMaxSide = 16384;

// The device is gone (unplugged, or its driver unbound): every later call fails the same way.
bool deviceGone(int error);

class Node {
 public:
  Node(std::shared_ptr<V4l2Io> io, int fd) : io_(std::move(io)), fd_(fd) {}
  ~Node() { io_->close(fd_); }
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // The ioctl, retried on EINTR: 0, or -1 with errno.
  int control(unsigned long request, void* argument) const;
  // The same, reporting a failure as `call`'s.
  bool require(unsigned long request, void* argument, const char* call) const;
  // poll for a ready buffer, retried on EINTR: > 0 ready, 0 time-out, -1 with errno.
  int waitReady(int timeoutMs) const;
  V4l2Io& io() const { return *io_; }
  int fd() const { return fd_; }

 private:
  std::shared_ptr<V4l2Io> io_;
  int fd_;
};

struct CaptureNode {
  std::string path;
  std::string card;  // the driver's name for the device (UTF-8)
};

// The video capture nodes that can stream, in the order of V4l2Io::listDevices.
std::vector<CaptureNode> captureNodes(V4l2Io& io);

// Every format the node offers: each pixel format at each size and frame interval. Sizes outside
// 1 ... kMaxSide are passed over; convertible when the frame decoder knows the pixel format.
std::vector<VideoFormat> offeredFormats(const Node& node);

// What the device took.
struct NegotiatedFormat {
  std::uint32_t pixelFormat = 0;
  int width = 0;
  int height = 0;
  std::size_t bytesPerLine = 0;
};

// Sets `format` at `fps` and reads back what the device took: drivers adjust sizes and pixel
// formats they cannot do. False, reported, when what remains cannot be streamed (a failed
// call, a size outside 1 ... kMaxSide, a pixel format without a decoder).
bool negotiate(const Node& node, const VideoFormat& format, int fps, NegotiatedFormat& taken);

// The pixel format a catalogue entry names (its FOURCC spelled as four characters).
std::uint32_t pixelFormatOf(const VideoFormat& format);

}  // namespace vistrel::camera::v4l2
