#include "track/json_sink.h"

#include <cstdio>
#include <iostream>

bool JsonSink::open(const std::string& path, std::string& error) {
  path_ = path;
  if (path.empty()) return true;
  // The JSON goes to a temporary file that replaces OUT only when the run is complete.
  partialPath_ = path + ".partial";
  file_.open(partialPath_, std::ios::trunc);
  if (!file_) {
    error = path + ": cannot write";
    return false;
  }
  return true;
}

void JsonSink::writeLine(const std::string& line) {
  std::ostream& out = partialPath_.empty() ? std::cout : file_;
  out << line << '\n';
}

bool JsonSink::finish(std::string& error) {
  if (partialPath_.empty()) return true;
  file_.close();
  if (!file_ || std::rename(partialPath_.c_str(), path_.c_str()) != 0) {
    std::remove(partialPath_.c_str());
    error = path_ + ": cannot write";
    return false;
  }
  return true;
}
