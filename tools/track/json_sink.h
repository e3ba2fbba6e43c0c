// Where vistrel-track's JSON lines go: standard output, or a file that appears only complete.
#pragma once

#include <string>

namespace vistrel {

class JsonSink {
 public:
  JsonSink() = default;
  JsonSink(const JsonSink&) = delete;
  JsonSink& operator=(const JsonSink&) = delete;
  // Removes the temporary file of a run that did not finish.
  ~JsonSink();

  // An empty path means standard output. A path that is absent or a regular file is written
  // through a temporary file beside it, which replaces it only once the run is complete. Anything
  // else (a FIFO, a terminal, a symbolic link) is written directly, so that the link or the pipe
  // stays what it is; a folder is refused. On failure `error` says why.
  bool open(const std::string& path, std::string& error);
  // False with `error` set when the line could not be written.
  bool writeLine(const std::string& line, std::string& error);
  // Flushes and closes, and puts the temporary file in place; false with `error` set when any of
  // that fails.
  bool finish(std::string& error);

 private:
  bool writeAll(const char* data, size_t size);
  std::string failure(const char* what) const;

  std::string path_;
  std::string partialPath_;  // empty unless writing through a temporary file
  int fd_ = -1;              // -1: standard output
};

}  // namespace vistrel
