// A V4L2 device whose every answer comes from a fuzz input. Each call reads one byte: below 0x80
// (or with the input used up) the device answers as a sound 160 x 120 YUYV camera would; from
// 0x80 on, the call fails with an errno from the byte or answers with values read from the input
// (sizes, pixel formats, buffer counts and lengths, the bytes of a frame).
#pragma once

#include <linux/videodev2.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "camera/v4l2/v4l2_io.h"
#include "fuzz_input.h"

namespace vistrel {

class FuzzedDevice final : public vistrel::camera::v4l2::V4l2Io {
 public:
  explicit FuzzedDevice(FuzzInput& input) : input_(input) {
    current_.width = 160;
    current_.height = 120;
    current_.pixelformat = V4L2_PIX_FMT_YUYV;
    current_.bytesperline = 320;
    current_.sizeimage = 160 * 120 * 2;
  }

  std::vector<std::string> listDevices() override { return {"/dev/video0", "/dev/video1"}; }
  int open(const std::string&) override { return fuzzed() && failWith() ? -1 : 3; }
  int close(int) override { return 0; }
  void* mmap(std::size_t length, int, off_t) override {
    if (length == 0 || length > (1u << 22) || buffers_.size() >= 32) return nullptr;
    buffers_.push_back(std::make_unique<std::vector<std::uint8_t>>(length));
    return buffers_.back()->data();
  }
  int munmap(void*, std::size_t) override { return 0; }
  int poll(int, int) override {
    if (!fuzzed()) return 1;
    const std::uint8_t answer = input_.byte();
    if (answer % 3 == 0) return errno = errnoOf(answer), -1;
    return answer % 3 == 1 ? 0 : 1;
  }
  int ioctl(int, unsigned long request, void* argument) override;

 private:
  bool fuzzed() { return input_.byte() >= 0x80; }
  bool failWith() {
    const std::uint8_t choice = input_.byte();
    if (choice % 2 == 0) return false;
    errno = errnoOf(choice >> 1);
    return true;
  }
  static int errnoOf(std::uint8_t value) {
    static const int kErrors[] = {EINVAL, EINTR, ENODEV, EIO, EAGAIN, EBUSY, ENOMEM, ENXIO};
    return kErrors[value % 8];
  }
  std::uint32_t pixelFormat();
  bool saneAnswer(unsigned long request, void* argument);
  bool fuzzedAnswer(unsigned long request, void* argument);

  FuzzInput& input_;
  v4l2_pix_format current_{};
  std::uint32_t buffersRequested_ = 0;
  std::uint32_t nextBuffer_ = 0;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> buffers_;
};

}  // namespace vistrel
