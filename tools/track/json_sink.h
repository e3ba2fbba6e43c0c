// Where vistrel-track's JSON lines go: standard output, or a file that appears only complete.
#pragma once

#include <fstream>
#include <ostream>
#include <string>

class JsonSink {
 public:
  // An empty path means standard output. On failure `error` says why.
  bool open(const std::string& path, std::string& error);
  void writeLine(const std::string& line);
  // Puts the file in place once every line is written; false with `error` set when it fails.
  bool finish(std::string& error);

 private:
  std::string path_;
  std::string partialPath_;
  std::ofstream file_;
};
