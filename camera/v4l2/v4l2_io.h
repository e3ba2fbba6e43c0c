// The system calls the V4L2 backend makes, behind one seam so that a fake device can stand in for
// a real one in tests. Each is the bare call: -1 with errno on failure, EINTR included (the
// backend retries what a signal interrupted).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vistrel::camera::v4l2 {

class V4l2Io {
 public:
  virtual ~V4l2Io() = default;
  // The /dev/video* nodes in numeric order (video2 before video10).
  virtual std::vector<std::string> listDevices() = 0;
  virtual int open(const std::string& path) = 0;  // a descriptor, or -1
  virtual int close(int fd) = 0;
  virtual int ioctl(int fd, unsigned long request, void* argument) = 0;  // -1 on failure
  virtual void* mmap(std::size_t length, int fd, off_t offset) = 0;      // nullptr on failure
  virtual int munmap(void* address, std::size_t length) = 0;
  // > 0 when a buffer is ready, 0 on time-out, < 0 on error.
  virtual int poll(int fd, int timeoutMs) = 0;
};

std::shared_ptr<V4l2Io> systemIo();

}  // namespace vistrel::camera::v4l2
