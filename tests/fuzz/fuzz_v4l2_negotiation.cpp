// Fuzz target: the V4L2 camera behind vtCap against a device that answers from the input —
// listing, the catalogue and the choice of a format, negotiation, buffer mapping and a few
// frames, as vtCap::open and the capture thread do them (here on one thread, to be repeatable).
#include <cstdint>

#include "camera/v4l2/v4l2_backend.h"
#include "camera/v4l2/v4l2_capture.h"
#include "camera/v4l2/v4l2_node.h"
#include "camera/vt_cap.h"
#include "fuzz_v4l2_device.h"

namespace vistrel {

namespace {

constexpr int kFramesPumped = 6;

void checkFrame(const vistrel::camera::Frame& frame) {
  if (frame.endOfStream) return;
  // What the session relies on: a frame within the limits, rows inside their stride.
  if (frame.data == nullptr || frame.width < 1 || frame.height < 1 || frame.width > 16384 ||
      frame.height > 16384 || frame.stride < static_cast<std::size_t>(frame.width) * 3) {
    __builtin_trap();
  }
  volatile std::uint8_t last = frame.data[frame.stride * (frame.height - 1) + frame.width * 3 - 1];
  (void)last;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  auto device = std::make_shared<FuzzedDevice>(input);
  vistrel::camera::vtCap camera(std::make_shared<vistrel::camera::v4l2::V4l2Backend>(device));
  char document[4096];
  int length = sizeof document;
  camera.listCameras(document, &length);

  std::vector<vistrel::camera::v4l2::CaptureNode> nodes =
      vistrel::camera::v4l2::captureNodes(*device);
  if (nodes.empty()) return 0;
  auto node = std::make_shared<vistrel::camera::v4l2::Node>(device, device->open(nodes[0].path));
  const std::vector<vistrel::camera::VideoFormat> catalogue =
      vistrel::camera::distinctFormats(vistrel::camera::v4l2::offeredFormats(*node));
  const int chosen = vistrel::camera::chooseFormat(catalogue, 1280, 720);
  if (chosen < 0) return 0;
  vistrel::camera::v4l2::NegotiatedFormat taken;
  if (!vistrel::camera::v4l2::negotiate(*node, catalogue[chosen], 30, taken)) return 0;
  vistrel::camera::v4l2::Capture capture(node, taken, &checkFrame);
  if (!capture.start()) return 0;
  for (int i = 0; i < kFramesPumped; ++i) {
    if (capture.pump(0) == vistrel::camera::v4l2::Capture::Pumped::ended) break;
  }
  return 0;
}

}  // namespace vistrel
