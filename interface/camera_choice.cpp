#include "interface/camera_choice.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "camera/sample/sample_camera.h"
#include "diagnostics/diagnostic.h"

namespace vistrel {

void chooseCameraFromEnvironment(FaceCapManager& session) {
  const char* choice = std::getenv("VISTREL_CAMERA");
  if (choice == nullptr || *choice == '\0') return;
  if (std::strcmp(choice, "sample") != 0) {
    vistrel::diagnostic(vistrel::DiagnosticLevel::warning, "camera",
                        std::string("VISTREL_CAMERA=") + choice +
                            " is not known (only \"sample\" is); the platform's cameras stay");
    return;
  }
  try {
    auto backend = vistrel::camera::sample::makeSampleCamera();
    if (backend == nullptr) {
      vistrel::diagnostic(vistrel::DiagnosticLevel::error, "camera",
                          "the sample camera's portrait is unusable");
      return;
    }
    session.useCameraBackend(std::move(backend));
    vistrel::diagnostic(vistrel::DiagnosticLevel::info, "camera",
                        "VISTREL_CAMERA=sample: the sample camera");
  } catch (const std::exception& e) {
    // Loading must never fail: without memory for the sample camera the platform's stays.
    vistrel::diagnostic(vistrel::DiagnosticLevel::error, "camera",
                        std::string("the sample camera could not be made: ") + e.what());
  }
}

}  // namespace vistrel
