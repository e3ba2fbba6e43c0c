#include "camera/v4l2/v4l2_node.h"

#include <linux/videodev2.h>

#include <cerrno>
#include <cstring>
#include <numeric>

#include "camera/v4l2/frame_decoder.h"
#include "diagnostics/diagnostic.h"

namespace vistrel::camera::v4l2 {

namespace {

constexpr std::int64_t kUnitsPerSecond = 10000000;  // formats count time in 100 ns

struct Size {
  std::uint32_t width;
  std::uint32_t height;
};

// The sizes offered for a stepwise or continuous frame-size range.
const Size kModeSizes[] = {{320, 240},  {640, 480},   {800, 600},   {1024, 768},  {1280, 720},
                           {1280, 960}, {1600, 1200}, {1920, 1080}, {2560, 1440}, {3840, 2160}};

bool sideInRange(std::uint32_t side) {
  return side >= 1 && side <= kMaxSide;
}

std::int64_t intervalUnits(const v4l2_fract& interval) {
  if (interval.denominator == 0) return 0;
  return kUnitsPerSecond * interval.numerator / interval.denominator;
}

// The frame intervals offered at one size: each discrete one, or the shortest of a range.
std::vector<std::int64_t> frameIntervals(const Node& node, std::uint32_t pixelFormat, Size size) {
  std::vector<std::int64_t> intervals;
  v4l2_frmivalenum entry{};
  entry.pixel_format = pixelFormat;
  entry.width = size.width;
  entry.height = size.height;
  for (entry.index = 0; node.control(VIDIOC_ENUM_FRAMEINTERVALS, &entry) == 0; ++entry.index) {
    if (entry.type != V4L2_FRMIVAL_TYPE_DISCRETE) {
      intervals.push_back(intervalUnits(entry.stepwise.min));
      break;
    }
    intervals.push_back(intervalUnits(entry.discrete));
    if (entry.index >= 64) break;  // a driver that never says "no more"
  }
  if (intervals.empty()) intervals.push_back(kUnitsPerSecond / 30);  // driver does not say
  return intervals;
}

std::vector<Size> frameSizes(const Node& node, std::uint32_t pixelFormat) {
  std::vector<Size> sizes;
  v4l2_frmsizeenum entry{};
  entry.pixel_format = pixelFormat;
  for (entry.index = 0; node.control(VIDIOC_ENUM_FRAMESIZES, &entry) == 0; ++entry.index) {
    if (entry.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
      const Size size{entry.discrete.width, entry.discrete.height};
      if (sideInRange(size.width) && sideInRange(size.height)) sizes.push_back(size);
      if (entry.index >= 256) break;
      continue;
    }
    const v4l2_frmsize_stepwise& range = entry.stepwise;
    const std::uint32_t stepX = range.step_width ? range.step_width : 1;
    const std::uint32_t stepY = range.step_height ? range.step_height : 1;
    for (const Size& mode : kModeSizes) {
      if (mode.width >= range.min_width && mode.width <= range.max_width &&
          mode.height >= range.min_height && mode.height <= range.max_height &&
          (mode.width - range.min_width) % stepX == 0 &&
          (mode.height - range.min_height) % stepY == 0) {
        sizes.push_back(mode);
      }
    }
    break;
  }
  return sizes;
}

void reportRefused(const std::string& text) {
  vistrel::diagnostic(vistrel::DiagnosticLevel::error, "camera", text);
}

}  // namespace

bool deviceGone(int error) {
  return error == ENODEV || error == EIO || error == ENXIO;
}

int Node::control(unsigned long request, void* argument) const {
  int result;
  do {
    result = io_->ioctl(fd_, request, argument);
  } while (result == -1 && errno == EINTR);
  return result;
}

bool Node::require(unsigned long request, void* argument, const char* call) const {
  if (control(request, argument) == 0) return true;
  const int error = errno;
  vistrel::systemDiagnostic(vistrel::DiagnosticLevel::error, "camera", "the camera refused a call",
                            call, error);
  errno = error;
  return false;
}

int Node::waitReady(int timeoutMs) const {
  int result;
  do {
    result = io_->poll(fd_, timeoutMs);
  } while (result == -1 && errno == EINTR);
  return result;
}

std::vector<CaptureNode> captureNodes(V4l2Io& io) {
  std::vector<CaptureNode> nodes;
  for (const std::string& path : io.listDevices()) {
    const int fd = io.open(path);
    if (fd < 0) continue;
    v4l2_capability capability{};
    int queried;
    do {
      queried = io.ioctl(fd, VIDIOC_QUERYCAP, &capability);
    } while (queried == -1 && errno == EINTR);
    io.close(fd);
    if (queried != 0) continue;
    const std::uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS)
                                   ? capability.device_caps
                                   : capability.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) continue;
    const char* text = reinterpret_cast<const char*>(capability.card);
    nodes.push_back({path, std::string(text, strnlen(text, sizeof capability.card))});
  }
  return nodes;
}

std::vector<VideoFormat> offeredFormats(const Node& node) {
  std::vector<VideoFormat> formats;
  v4l2_fmtdesc format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  for (format.index = 0; node.control(VIDIOC_ENUM_FMT, &format) == 0 && format.index < 64;
       ++format.index) {
    for (const Size& size : frameSizes(node, format.pixelformat)) {
      for (std::int64_t interval : frameIntervals(node, format.pixelformat, size)) {
        VideoFormat entry{static_cast<std::int32_t>(size.width),
                          static_cast<std::int32_t>(size.height), fourccName(format.pixelformat),
                          frameRateOf(interval)};
        entry.convertible = canDecode(format.pixelformat);
        formats.push_back(entry);
      }
    }
  }
  return formats;
}

std::uint32_t pixelFormatOf(const VideoFormat& format) {
  std::uint32_t fourcc = 0;
  for (size_t i = 0; i < 4 && i < format.mediaType.size(); ++i) {
    fourcc |= static_cast<std::uint32_t>(static_cast<unsigned char>(format.mediaType[i]))
              << (8 * i);
  }
  return fourcc;
}

bool negotiate(const Node& node, const VideoFormat& format, int fps, NegotiatedFormat& taken) {
  if (format.width <= 0 || format.height <= 0 || fps <= 0) return false;
  v4l2_format wanted{};
  wanted.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  wanted.fmt.pix.width = static_cast<std::uint32_t>(format.width);
  wanted.fmt.pix.height = static_cast<std::uint32_t>(format.height);
  wanted.fmt.pix.pixelformat = pixelFormatOf(format);
  wanted.fmt.pix.field = V4L2_FIELD_ANY;
  if (!node.require(VIDIOC_S_FMT, &wanted, "VIDIOC_S_FMT")) return false;
  // The driver may keep another size or pixel format than the one asked for: what it streams is
  // what it reports now, so every size below comes from the answer.
  v4l2_format current{};
  current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (!node.require(VIDIOC_G_FMT, &current, "VIDIOC_G_FMT")) return false;
  const v4l2_pix_format& pix = current.fmt.pix;
  if (!sideInRange(pix.width) || !sideInRange(pix.height) || !canDecode(pix.pixelformat)) {
    reportRefused("the camera kept " + std::to_string(pix.width) + "x" +
                  std::to_string(pix.height) + " " + fourccName(pix.pixelformat) +
                  ", which cannot be streamed");
    return false;
  }
  taken.pixelFormat = pix.pixelformat;
  taken.width = static_cast<int>(pix.width);
  taken.height = static_cast<int>(pix.height);
  taken.bytesPerLine = pix.bytesperline;

  // Frame interval in 100 ns units as the catalogue counts it, reduced to a fraction of seconds.
  const std::int64_t units = 10000000 / fps;
  v4l2_streamparm parameters{};
  parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  const std::int64_t divisor = std::gcd(units, kUnitsPerSecond);
  parameters.parm.capture.timeperframe.numerator = static_cast<std::uint32_t>(units / divisor);
  parameters.parm.capture.timeperframe.denominator =
      static_cast<std::uint32_t>(kUnitsPerSecond / divisor);
  node.control(VIDIOC_S_PARM, &parameters);  // a fixed-rate camera keeps its own
  return true;
}

}  // namespace vistrel::camera::v4l2
