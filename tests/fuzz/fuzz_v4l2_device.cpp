#include "fuzz_v4l2_device.h"

#include <algorithm>

namespace vistrel {

namespace {

const std::uint32_t kPixelFormats[] = {V4L2_PIX_FMT_YUYV,  V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_RGB24,
                                       V4L2_PIX_FMT_BGR24, V4L2_PIX_FMT_GREY,  V4L2_PIX_FMT_NV12,
                                       V4L2_PIX_FMT_UYVY,  V4L2_PIX_FMT_BGR32};

}  // namespace

std::uint32_t FuzzedDevice::pixelFormat() {
  const std::uint8_t choice = input_.byte();
  if (choice < 0xF0)
    return kPixelFormats[choice % (sizeof kPixelFormats / sizeof kPixelFormats[0])];
  return input_.u32();  // any FOURCC at all
}

int FuzzedDevice::ioctl(int, unsigned long request, void* argument) {
  const bool answered = fuzzed() ? fuzzedAnswer(request, argument) : saneAnswer(request, argument);
  if (!answered && errno == 0) errno = EINVAL;
  return answered ? 0 : -1;
}

bool FuzzedDevice::saneAnswer(unsigned long request, void* argument) {
  errno = EINVAL;
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto* caps = static_cast<v4l2_capability*>(argument);
      std::strcpy(reinterpret_cast<char*>(caps->card), "Fuzzed camera");
      caps->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
      return true;
    }
    case VIDIOC_ENUM_FMT: {
      auto* format = static_cast<v4l2_fmtdesc*>(argument);
      format->pixelformat = V4L2_PIX_FMT_YUYV;
      return format->index == 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
      auto* size = static_cast<v4l2_frmsizeenum*>(argument);
      size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
      size->discrete = {160, 120};
      return size->index == 0;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
      auto* interval = static_cast<v4l2_frmivalenum*>(argument);
      interval->type = V4L2_FRMIVAL_TYPE_DISCRETE;
      interval->discrete = {1, 30};
      return interval->index == 0;
    }
    case VIDIOC_S_FMT:
      current_ = static_cast<v4l2_format*>(argument)->fmt.pix;
      return true;
    case VIDIOC_G_FMT:
      static_cast<v4l2_format*>(argument)->fmt.pix = current_;
      return true;
    case VIDIOC_REQBUFS:
      buffersRequested_ = static_cast<v4l2_requestbuffers*>(argument)->count;
      return true;
    case VIDIOC_QUERYBUF: {
      auto* buffer = static_cast<v4l2_buffer*>(argument);
      buffer->length = std::max<std::uint32_t>(current_.sizeimage, 160 * 120 * 2);
      buffer->m.offset = buffer->index * buffer->length;
      return buffer->index < buffersRequested_;
    }
    case VIDIOC_DQBUF: {
      auto* buffer = static_cast<v4l2_buffer*>(argument);
      buffer->index = buffersRequested_ ? nextBuffer_++ % buffersRequested_ : 0;
      buffer->bytesused = buffer->index < buffers_.size()
                              ? static_cast<std::uint32_t>(buffers_[buffer->index]->size())
                              : 0;
      return true;
    }
    case VIDIOC_QBUF:
    case VIDIOC_STREAMON:
    case VIDIOC_STREAMOFF:
    case VIDIOC_S_PARM:
      return true;
    default:
      return false;
  }
}

bool FuzzedDevice::fuzzedAnswer(unsigned long request, void* argument) {
  if (failWith()) return false;
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto* caps = static_cast<v4l2_capability*>(argument);
      caps->capabilities = input_.u32();
      caps->device_caps = input_.u32();
      for (auto& c : caps->card) c = input_.byte();  // not always terminated
      return true;
    }
    case VIDIOC_ENUM_FMT:
      static_cast<v4l2_fmtdesc*>(argument)->pixelformat = pixelFormat();
      return true;
    case VIDIOC_ENUM_FRAMESIZES: {
      auto* size = static_cast<v4l2_frmsizeenum*>(argument);
      size->type = 1 + input_.byte() % 3;
      if (size->type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        size->discrete = {input_.u32(), input_.u32()};
      } else {
        size->stepwise = {input_.u32(), input_.u32(), input_.u32(),
                          input_.u32(), input_.u32(), input_.u32()};
      }
      return true;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
      auto* interval = static_cast<v4l2_frmivalenum*>(argument);
      interval->type = 1 + input_.byte() % 3;
      interval->discrete = {input_.u32(), input_.u32()};
      interval->stepwise.min = interval->discrete;
      return true;
    }
    case VIDIOC_S_FMT:
    case VIDIOC_G_FMT: {
      v4l2_pix_format& pix = static_cast<v4l2_format*>(argument)->fmt.pix;
      current_.width = input_.u32();
      current_.height = input_.u32();
      current_.pixelformat = pixelFormat();
      current_.bytesperline = input_.u32();
      current_.sizeimage = input_.u32();
      pix = current_;
      return true;
    }
    case VIDIOC_REQBUFS: {
      auto* buffers = static_cast<v4l2_requestbuffers*>(argument);
      buffers->count = input_.byte();
      buffersRequested_ = buffers->count;
      return true;
    }
    case VIDIOC_QUERYBUF: {
      auto* buffer = static_cast<v4l2_buffer*>(argument);
      buffer->length = input_.u32() % (1u << 23);
      buffer->m.offset = input_.u32();
      return true;
    }
    case VIDIOC_DQBUF: {
      auto* buffer = static_cast<v4l2_buffer*>(argument);
      buffer->index = input_.byte();
      buffer->flags = input_.byte() % 2 ? V4L2_BUF_FLAG_ERROR : 0;
      buffer->bytesused = input_.u32();
      // The rest of the input is the frame (an MJPEG fault input among them).
      if (buffer->index < buffers_.size()) {
        std::vector<std::uint8_t>& target = *buffers_[buffer->index];
        std::copy_n(input_.rest(), std::min(input_.remaining(), target.size()), target.begin());
        input_.skipAll();
      }
      return true;
    }
    default:
      return true;
  }
}

}  // namespace vistrel
