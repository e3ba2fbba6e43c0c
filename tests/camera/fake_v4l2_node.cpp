#include "fake_v4l2_node.h"

namespace vistrel::camera::v4l2 {

bool FakeNode::handle(int fd, unsigned long request, void* argument) {
  if (request == VIDIOC_QUERYCAP) {
    auto* caps = static_cast<v4l2_capability*>(argument);
    std::strcpy(reinterpret_cast<char*>(caps->card), "Fake Cam \xc3\xa9");
    caps->capabilities =
        V4L2_CAP_DEVICE_CAPS | V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    caps->device_caps = fd == kCapture ? V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING
                                       : V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    return true;
  }
  if (fd != kCapture) return false;
  switch (request) {
    case VIDIOC_ENUM_FMT: {
      auto* format = static_cast<v4l2_fmtdesc*>(argument);
      if (format->index >= offers.size()) return false;
      format->pixelformat = offers[format->index].pixelFormat;
      return true;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
      auto* size = static_cast<v4l2_frmsizeenum*>(argument);
      const Offer* o = offer(size->pixel_format);
      if (!o) return false;
      if (o->sizes.empty()) {
        if (size->index > 0) return false;
        size->type = V4L2_FRMSIZE_TYPE_STEPWISE;
        size->stepwise = {160, 1920, 8, 120, 1080, 8};
        return true;
      }
      if (size->index >= o->sizes.size()) return false;
      size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
      size->discrete = o->sizes[size->index];
      return true;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
      auto* interval = static_cast<v4l2_frmivalenum*>(argument);
      const Offer* o = offer(interval->pixel_format);
      if (!o || interval->index >= o->intervals.size()) return false;
      interval->type = V4L2_FRMIVAL_TYPE_DISCRETE;
      interval->discrete = o->intervals[interval->index];
      return true;
    }
    case VIDIOC_G_FMT:
      static_cast<v4l2_format*>(argument)->fmt.pix = current;
      return true;
    case VIDIOC_S_FMT: {
      v4l2_pix_format& pix = static_cast<v4l2_format*>(argument)->fmt.pix;
      setFormats.push_back(pix);
      if (!offer(pix.pixelformat)) pix.pixelformat = current.pixelformat;
      if (adjust) adjust(pix);
      pix.bytesperline = paddedBytesPerLine;
      current = pix;
      return true;
    }
    case VIDIOC_G_PARM:
      return false;
    case VIDIOC_S_PARM:
      setIntervals.push_back(static_cast<v4l2_streamparm*>(argument)->parm.capture.timeperframe);
      return true;
    case VIDIOC_REQBUFS: {
      auto* request = static_cast<v4l2_requestbuffers*>(argument);
      const std::size_t row = std::max<std::size_t>(paddedBytesPerLine, current.width * 4);
      buffers_.assign(request->count, std::vector<std::uint8_t>(row * current.height + 65536));
      queued_.clear();
      return true;
    }
    case VIDIOC_QUERYBUF: {
      auto* buffer = static_cast<v4l2_buffer*>(argument);
      if (buffer->index >= buffers_.size()) return false;
      buffer->length = static_cast<std::uint32_t>(buffers_[buffer->index].size());
      buffer->m.offset = static_cast<std::uint32_t>(buffer->index * kStride);
      return true;
    }
    case VIDIOC_QBUF:
      queued_.push_back(static_cast<v4l2_buffer*>(argument)->index);
      return true;
    case VIDIOC_DQBUF: {
      if (queued_.empty()) return false;
      auto* buffer = static_cast<v4l2_buffer*>(argument);
      buffer->index = queued_.front();
      queued_.erase(queued_.begin());
      std::vector<std::uint8_t> bytes = frameBytes
                                            ? frameBytes(framesSent)
                                            : encode(current.pixelformat,
                                                     testPicture(static_cast<int>(current.width),
                                                                 static_cast<int>(current.height)),
                                                     paddedBytesPerLine);
      std::vector<std::uint8_t>& target = buffers_[buffer->index];
      if (bytes.size() > target.size()) bytes.resize(target.size());
      std::copy(bytes.begin(), bytes.end(), target.begin());
      buffer->bytesused = static_cast<std::uint32_t>(bytes.size());
      ++framesSent;
      return true;
    }
    case VIDIOC_STREAMON:
      streaming_ = true;
      return true;
    case VIDIOC_STREAMOFF:
      streaming_ = false;
      return true;
    default:
      return false;
  }
}

}  // namespace vistrel::camera::v4l2
