#include "camera/v4l2/v4l2_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vistrel::camera::v4l2 {

namespace {

class SystemIo final : public V4l2Io {
 public:
  std::vector<std::string> listDevices() override {
    std::vector<std::pair<long, std::string>> found;
    if (DIR* dir = opendir("/dev")) {
      while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, "video", 5) != 0) continue;
        char* end = nullptr;
        const long number = std::strtol(name + 5, &end, 10);
        if (end == name + 5 || *end != '\0') continue;
        found.emplace_back(number, std::string("/dev/") + name);
      }
      closedir(dir);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& item : found) paths.push_back(std::move(item.second));
    return paths;
  }
  int open(const std::string& path) override {
    return ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  }
  int close(int fd) override { return ::close(fd); }
  int ioctl(int fd, unsigned long request, void* argument) override {
    return ::ioctl(fd, request, argument);
  }
  void* mmap(std::size_t length, int fd, off_t offset) override {
    void* address = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
    return address == MAP_FAILED ? nullptr : address;
  }
  int munmap(void* address, std::size_t length) override { return ::munmap(address, length); }
  int poll(int fd, int timeoutMs) override {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, timeoutMs);
  }
};

}  // namespace

std::shared_ptr<V4l2Io> systemIo() {
  return std::make_shared<SystemIo>();
}

}  // namespace vistrel::camera::v4l2
