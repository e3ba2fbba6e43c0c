#include "camera/v4l2/v4l2_backend.h"

#include <atomic>
#include <thread>

#include "camera/v4l2/v4l2_capture.h"
#include "camera/v4l2/v4l2_node.h"
#include "diagnostics/diagnostic.h"

namespace vistrel::camera::v4l2 {

namespace {

constexpr int kPollMs = 100;  // how often the streaming thread looks at the stop flag

// The capture loop on its own thread. It ends when the stream is destroyed, or by itself when the
// device goes away: the sink then hears of the end once, and no frame follows.
class V4l2Stream final : public CaptureStream {
 public:
  V4l2Stream(std::unique_ptr<Capture> capture, FrameSink sink)
      : capture_(std::move(capture)), sink_(std::move(sink)) {
    thread_ = std::thread([this] { loop(); });
  }
  ~V4l2Stream() override {
    stopping_ = true;
    thread_.join();
  }

 private:
  void loop() {
    while (!stopping_) {
      if (capture_->pump(kPollMs) != Capture::Pumped::ended) continue;
      if (sink_) {
        Frame end;
        end.endOfStream = true;
        sink_(end);
      }
      return;
    }
  }

  std::unique_ptr<Capture> capture_;
  FrameSink sink_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

class V4l2Camera final : public CameraDevice {
 public:
  explicit V4l2Camera(std::shared_ptr<Node> node) : node_(std::move(node)) {}
  std::vector<VideoFormat> formats() override { return offeredFormats(*node_); }
  std::unique_ptr<CaptureStream> start(const VideoFormat& format, int fps,
                                       FrameSink sink) override {
    NegotiatedFormat taken;
    if (!negotiate(*node_, format, fps, taken)) return nullptr;
    auto capture = std::make_unique<Capture>(node_, taken, sink);
    if (!capture->start()) return nullptr;
    return std::make_unique<V4l2Stream>(std::move(capture), std::move(sink));
  }

 private:
  std::shared_ptr<Node> node_;
};

}  // namespace

V4l2Backend::V4l2Backend(std::shared_ptr<V4l2Io> io) : io_(std::move(io)) {}

bool V4l2Backend::cameraNames(std::vector<std::string>& names) {
  names.clear();
  if (!io_) return false;
  for (const CaptureNode& node : captureNodes(*io_)) names.push_back(node.card);
  return !names.empty();
}

std::unique_ptr<CameraDevice> V4l2Backend::openCamera(int index) {
  if (!io_ || index < 0) return nullptr;
  const std::vector<CaptureNode> nodes = captureNodes(*io_);
  if (static_cast<size_t>(index) >= nodes.size()) return nullptr;
  const int fd = io_->open(nodes[index].path);
  if (fd < 0) {
    vistrel::systemDiagnostic(vistrel::DiagnosticLevel::error, "camera",
                              "the camera " + nodes[index].path + " could not be opened", "open",
                              errno);
    return nullptr;
  }
  return std::make_unique<V4l2Camera>(std::make_shared<Node>(io_, fd));
}

}  // namespace vistrel::camera::v4l2
