// The one way the library reports what went wrong inside it. Hosts see nothing unless they ask:
// the environment variable VISTREL_LOG (read once, at the first message) chooses how much goes to
// standard error, one line a message:
//   unset, "" or "0": nothing        "1" or "warning": errors and warnings
//   "error": errors only              "info", "debug": more detail
#pragma once

#include <string>

namespace vistrel {

enum class DiagnosticLevel { error = 1, warning = 2, info = 3, debug = 4 };

// True when a message of `level` would be written (lets callers skip building costly texts).
bool diagnosticEnabled(DiagnosticLevel level);

// Writes "vistrel <level> [component]: text" when the level is enabled.
void diagnostic(DiagnosticLevel level, const char* component, const std::string& text);

// The same for a failed system call: "text: call: strerror(error)".
void systemDiagnostic(DiagnosticLevel level, const char* component, const std::string& text,
                      const char* call, int error);

// Where enabled messages go instead of standard error, and the level in force (tests). A null
// sink restores standard error; the level overrides VISTREL_LOG from then on.
using DiagnosticSink = void (*)(DiagnosticLevel level, const char* line);
void setDiagnosticSink(DiagnosticSink sink, DiagnosticLevel maximum);

}  // namespace vistrel
