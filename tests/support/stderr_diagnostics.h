// Sends every diagnostic to standard error, where a test can capture and check it.
#pragma once

#include "diagnostics/diagnostic.h"

namespace vistrel {

inline void enableDiagnosticsOnStderr() {
  vistrel::setDiagnosticSink(nullptr, vistrel::DiagnosticLevel::debug);
}

}  // namespace vistrel
