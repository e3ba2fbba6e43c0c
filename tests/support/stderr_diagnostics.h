// Sends every diagnostic to standard error, where a test can capture and check it.
#pragma once

#include "diagnostics/diagnostic.h"

inline void enableDiagnosticsOnStderr() {
  vistrel::setDiagnosticSink(nullptr, vistrel::DiagnosticLevel::debug);
}
