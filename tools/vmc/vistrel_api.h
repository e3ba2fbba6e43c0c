// The library's public functions that vistrel-vmc drives, as a table: from the shared library
// loaded at run time (cameras and the sample camera), or from the statically linked copy that
// can be handed file frames (see file_camera.h).
#pragma once

#include <string>

#include "vistrel/vistrel.h"

namespace vistrel {

struct VistrelApi {
  void (*init)(const char*) = nullptr;
  int (*openFaceCap)(int, int, int) = nullptr;
  void (*close)(void) = nullptr;
  int (*getCamerasCount)(void) = nullptr;
  int (*getCameras)(char*, int*) = nullptr;
  void (*setFaceStateCallBackFunc)(FaceStateCallBack) = nullptr;
  // Null with a library too old to recalibrate on request.
  int (*calibrateFaceState)(void) = nullptr;
};

class VistrelLibrary {
 public:
  // The library is loaded only here, after the command line is read, so that settings that it
  // reads when it loads (VISTREL_CAMERA=sample) can still be made. It is searched beside this
  // program, in ../lib, then on the system's search path; it stays loaded until the program ends.
  bool load(std::string& error);
  const VistrelApi& api() const { return api_; }
  const std::string& path() const { return path_; }

  // Selects the built-in sample camera; call before load().
  static void selectSampleCamera();

 private:
  VistrelApi api_;
  std::string path_;
};

}  // namespace vistrel
