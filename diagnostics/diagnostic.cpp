#include "diagnostics/diagnostic.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vistrel {
namespace {

constexpr int kUnread = -1;
std::atomic<int> maximumLevel{kUnread};
std::atomic<DiagnosticSink> sink{nullptr};
std::mutex writeMutex;  // keeps lines from two threads apart

int levelFromEnvironment() {
  const char* value = std::getenv("VISTREL_LOG");
  if (value == nullptr || *value == '\0' || std::strcmp(value, "0") == 0) return 0;
  if (std::strcmp(value, "error") == 0) return static_cast<int>(DiagnosticLevel::error);
  if (std::strcmp(value, "info") == 0) return static_cast<int>(DiagnosticLevel::info);
  if (std::strcmp(value, "debug") == 0) return static_cast<int>(DiagnosticLevel::debug);
  return static_cast<int>(DiagnosticLevel::warning);  // "1", "warning" and anything else
}

int currentMaximum() {
  int level = maximumLevel.load(std::memory_order_relaxed);
  if (level == kUnread) {
    int expected = kUnread;
    maximumLevel.compare_exchange_strong(expected, levelFromEnvironment());
    level = maximumLevel.load();
  }
  return level;
}

const char* levelName(DiagnosticLevel level) {
  switch (level) {
    case DiagnosticLevel::error:
      return "error";
    case DiagnosticLevel::warning:
      return "warning";
    case DiagnosticLevel::info:
      return "info";
    case DiagnosticLevel::debug:
      return "debug";
  }
  return "?";
}

}  // namespace

bool diagnosticEnabled(DiagnosticLevel level) {
  return static_cast<int>(level) <= currentMaximum();
}

void diagnostic(DiagnosticLevel level, const char* component, const std::string& text) {
  if (!diagnosticEnabled(level)) return;
  try {
    const std::string line = std::string("vistrel ") + levelName(level) + " [" +
                             (component != nullptr ? component : "") + "]: " + text;
    std::lock_guard<std::mutex> lock(writeMutex);
    if (DiagnosticSink target = sink.load()) {
      target(level, line.c_str());
    } else {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  } catch (...) {
    // A message that cannot be built is dropped: reporting must never fail the caller.
  }
}

void systemDiagnostic(DiagnosticLevel level, const char* component, const std::string& text,
                      const char* call, int error) {
  if (!diagnosticEnabled(level)) return;
  diagnostic(level, component, text + ": " + call + ": " + std::strerror(error));
}

void setDiagnosticSink(DiagnosticSink target, DiagnosticLevel maximum) {
  std::lock_guard<std::mutex> lock(writeMutex);
  sink.store(target);
  maximumLevel.store(static_cast<int>(maximum));
}

}  // namespace vistrel
