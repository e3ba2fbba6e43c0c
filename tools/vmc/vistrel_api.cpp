#include "vmc/vistrel_api.h"

#include <cstdlib>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

namespace vistrel {

#ifndef VISTREL_LIBRARY_FILE
#error "VISTREL_LIBRARY_FILE names the shared library's file (libvistrel.so, vistrel.dll)"
#endif

namespace {

std::string programFolder() {
#if defined(_WIN32)
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n > 0 && n < MAX_PATH ? n : 0);
  const size_t slash = s.find_last_of("\\/");
#else
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  std::string s(path, n > 0 ? static_cast<size_t>(n) : 0);
  const size_t slash = s.rfind('/');
#endif
  return slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
}

void* openLibrary(const std::string& path) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
#else
  return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

void* symbol(void* library, const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
  return ::dlsym(library, name);
#endif
}

template <typename F>
bool resolve(void* library, const char* name, F& target, std::string& missing) {
  target = reinterpret_cast<F>(symbol(library, name));
  if (target == nullptr) missing += std::string(missing.empty() ? "" : ", ") + name;
  return target != nullptr;
}

}  // namespace

void VistrelLibrary::selectSampleCamera() {
#if defined(_WIN32)
  // Both the C runtime's copy of the environment and the process's own, whichever the DLL reads.
  _putenv("VISTREL_CAMERA=sample");
  SetEnvironmentVariableA("VISTREL_CAMERA", "sample");
#else
  ::setenv("VISTREL_CAMERA", "sample", 1);
#endif
}

bool VistrelLibrary::load(std::string& error) {
  const std::string file = VISTREL_LIBRARY_FILE;
  const std::string folder = programFolder();
  std::vector<std::string> candidates;
  if (!folder.empty()) {
    candidates.push_back(folder + file);
    candidates.push_back(folder + "../lib/" + file);
  }
  candidates.push_back(file);
  void* library = nullptr;
  for (const std::string& candidate : candidates) {
    library = openLibrary(candidate);
    if (library != nullptr) {
      path_ = candidate;
      break;
    }
  }
  if (library == nullptr) {
    error = file + " was not found beside this program, in ../lib or on the library path";
    return false;
  }
  std::string missing;
  resolve(library, "Init", api_.init, missing);
  resolve(library, "OpenFaceCap", api_.openFaceCap, missing);
  resolve(library, "Close", api_.close, missing);
  resolve(library, "GetCamerasCount", api_.getCamerasCount, missing);
  resolve(library, "GetCameras", api_.getCameras, missing);
  resolve(library, "SetFaceStateCallBackFunc", api_.setFaceStateCallBackFunc, missing);
  std::string optional;
  resolve(library, "CalibrateFaceState", api_.calibrateFaceState, optional);
  if (!missing.empty()) {
    error = path_ + " does not export " + missing + " (a library older than this program?)";
    return false;
  }
  return true;
}

}  // namespace vistrel
