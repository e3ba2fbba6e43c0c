#include "track/json_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vistrel {

JsonSink::~JsonSink() {
  if (fd_ >= 0) ::close(fd_);
  if (!partialPath_.empty()) ::unlink(partialPath_.c_str());
}

std::string JsonSink::failure(const char* what) const {
  return (path_.empty() ? std::string("standard output") : path_) + ": " + what + ": " +
         std::strerror(errno);
}

bool JsonSink::open(const std::string& path, std::string& error) {
  path_ = path;
  if (path.empty()) return true;
  struct stat info {};
  const bool exists = ::lstat(path.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) {
    error = path + ": is a folder, not a file";
    return false;
  }
  if (exists && !S_ISREG(info.st_mode)) {
    // A rename would replace the link or the pipe itself; what it leads to gets the lines.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) error = failure("cannot write");
    return fd_ >= 0;
  }
  // A stale temporary file, or a link planted in its place, is removed, never followed.
  const std::string partial = path + ".partial";
  ::unlink(partial.c_str());
  fd_ = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    error = failure("cannot write");
    return false;
  }
  partialPath_ = partial;
  if (exists) ::fchmod(fd_, info.st_mode & 07777);  // the replacement keeps the file's mode
  return true;
}

bool JsonSink::writeAll(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd_, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool JsonSink::writeLine(const std::string& line, std::string& error) {
  if (fd_ < 0) {
    // Standard output is buffered: an error shows when a full buffer is written out.
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() ||
        std::fputc('\n', stdout) == EOF || std::ferror(stdout)) {
      error = failure("cannot write");
      return false;
    }
    return true;
  }
  const std::string text = line + '\n';
  if (!writeAll(text.data(), text.size())) {
    error = failure("cannot write");
    return false;
  }
  return true;
}

bool JsonSink::finish(std::string& error) {
  if (fd_ < 0) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      error = failure("cannot write");
      return false;
    }
    return true;
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    error = failure("cannot write");
    return false;
  }
  if (partialPath_.empty()) return true;
  if (std::rename(partialPath_.c_str(), path_.c_str()) != 0) {
    error = failure("cannot put the file in place");
    return false;
  }
  partialPath_.clear();
  return true;
}

}  // namespace vistrel
