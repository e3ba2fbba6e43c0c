#include "camera/v4l2/v4l2_capture.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "diagnostics/diagnostic.h"

namespace vistrel::camera::v4l2 {

namespace {

constexpr std::uint32_t kBufferCount = 4;
// Calls failing this many times in a row for another reason than a missing device end the
// stream too: a poll that is always ready and a dequeue that always fails would spin a core.
constexpr int kFailuresToGiveUp = 50;

}  // namespace

Capture::Capture(std::shared_ptr<Node> node, NegotiatedFormat format, FrameSink sink)
    : node_(std::move(node)), format_(format), sink_(std::move(sink)) {}

Capture::~Capture() {
  if (streaming_) {
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    node_->control(VIDIOC_STREAMOFF, &type);
  }
  unmapBuffers();
}

bool Capture::start() {
  if (!mapBuffers()) {
    unmapBuffers();
    return false;
  }
  v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (!node_->require(VIDIOC_STREAMON, &type, "VIDIOC_STREAMON")) {
    unmapBuffers();
    return false;
  }
  streaming_ = true;
  return true;
}

bool Capture::mapBuffers() {
  v4l2_requestbuffers request{};
  request.count = kBufferCount;
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  if (!node_->require(VIDIOC_REQBUFS, &request, "VIDIOC_REQBUFS")) return false;
  if (request.count == 0 || request.count > 32) return false;
  for (std::uint32_t i = 0; i < request.count; ++i) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = i;
    if (!node_->require(VIDIOC_QUERYBUF, &buffer, "VIDIOC_QUERYBUF")) return false;
    void* address = node_->io().mmap(buffer.length, node_->fd(), buffer.m.offset);
    if (!address) {
      vistrel::systemDiagnostic(vistrel::DiagnosticLevel::error, "camera",
                                "a capture buffer could not be mapped", "mmap", errno);
      return false;
    }
    mapped_.push_back({address, buffer.length});
    if (!node_->require(VIDIOC_QBUF, &buffer, "VIDIOC_QBUF")) return false;
  }
  return true;
}

void Capture::unmapBuffers() {
  for (const Mapped& buffer : mapped_) node_->io().munmap(buffer.address, buffer.length);
  if (!mapped_.empty()) {
    v4l2_requestbuffers release{};
    release.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    release.memory = V4L2_MEMORY_MMAP;
    node_->control(VIDIOC_REQBUFS, &release);
  }
  mapped_.clear();
}

Capture::Pumped Capture::failedCall(const char* call, int error) {
  const bool gone = deviceGone(error);
  if (gone || ++failuresInARow_ >= kFailuresToGiveUp) {
    vistrel::systemDiagnostic(
        vistrel::DiagnosticLevel::error, "camera",
        gone ? "the camera is gone; its stream ends" : "the camera keeps failing; its stream ends",
        call, error);
    return Pumped::ended;
  }
  return Pumped::idle;
}

Capture::Pumped Capture::pump(int timeoutMs) {
  const int ready = node_->waitReady(timeoutMs);
  if (ready < 0) return failedCall("poll", errno);
  if (ready == 0) return Pumped::idle;
  v4l2_buffer buffer{};
  buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  buffer.memory = V4L2_MEMORY_MMAP;
  if (node_->control(VIDIOC_DQBUF, &buffer) != 0) {
    if (errno == EAGAIN) return Pumped::idle;  // woken without a buffer
    return failedCall("VIDIOC_DQBUF", errno);
  }
  Pumped pumped = Pumped::idle;
  if (buffer.index < mapped_.size() && !(buffer.flags & V4L2_BUF_FLAG_ERROR)) {
    const Mapped& source = mapped_[buffer.index];
    const std::size_t used = std::min<std::size_t>(buffer.bytesused, source.length);
    const double timestamp = buffer.timestamp.tv_sec + buffer.timestamp.tv_usec / 1e6;
    deliver(static_cast<const std::uint8_t*>(source.address), used, timestamp);
    pumped = Pumped::frame;
  }
  if (node_->control(VIDIOC_QBUF, &buffer) != 0) return failedCall("VIDIOC_QBUF", errno);
  failuresInARow_ = 0;
  return pumped;
}

void Capture::deliver(const std::uint8_t* data, std::size_t bytes, double timestamp) {
  if (!sink_) return;
  if (!decoder_.decode(format_.pixelFormat, data, bytes, format_.width, format_.height,
                       format_.bytesPerLine, bgr_)) {
    reportDropped(bytes);
    return;
  }
  Frame frame;
  frame.data = bgr_.data;
  frame.width = bgr_.cols;
  frame.height = bgr_.rows;
  frame.channels = 3;
  frame.stride = bgr_.step;
  frame.rows = RowOrder::topDown;
  frame.timestamp = timestamp;
  sink_(frame);
}

// Cameras often send a few empty or cut frames while they start; once is enough to say why
// nothing arrives when they never stop doing so.
void Capture::reportDropped(std::size_t bytes) {
  if (droppedReported_) return;
  droppedReported_ = true;
  vistrel::diagnostic(vistrel::DiagnosticLevel::warning, "camera",
                      "a frame of " + std::to_string(bytes) + " bytes is no " +
                          std::to_string(format_.width) + "x" + std::to_string(format_.height) +
                          " " + fourccName(format_.pixelFormat) +
                          " picture and was dropped (later ones are dropped silently)");
}

}  // namespace vistrel::camera::v4l2
