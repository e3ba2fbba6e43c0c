// Keeps every diagnostic line of a test, to check what the library said and how often.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"

namespace vistrel {

class RecordedDiagnostics {
 public:
  explicit RecordedDiagnostics(vistrel::DiagnosticLevel level = vistrel::DiagnosticLevel::warning) {
    lines().clear();
    vistrel::setDiagnosticSink(&record, level);
  }
  ~RecordedDiagnostics() { vistrel::setDiagnosticSink(nullptr, vistrel::DiagnosticLevel::warning); }
  RecordedDiagnostics(const RecordedDiagnostics&) = delete;
  RecordedDiagnostics& operator=(const RecordedDiagnostics&) = delete;

  // The lines that contain `text`.
  std::vector<std::string> containing(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex());
    std::vector<std::string> found;
    for (const std::string& line : lines()) {
      if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
  }

 private:
  static void record(vistrel::DiagnosticLevel, const char* line) {
    std::lock_guard<std::mutex> lock(mutex());
    lines().push_back(line);
  }
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }
};

}  // namespace vistrel
