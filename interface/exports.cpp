// The exported functions. Each one catches everything: nothing is thrown at the host.
#include <exception>
#include <mutex>

#include "interface/library.h"
#include "tracking/tracking_options.h"
#include "vistrel/vistrel.h"

// The exports are the C interface's own, in the global namespace; all they call is the library's.
using namespace vistrel;

namespace {

struct CameraMode {
  int width;
  int height;
  int fps;
};

constexpr CameraMode kModes[] = {
    {640, 480, 30},  {640, 480, 60},   {1280, 720, 30},
    {1280, 720, 60}, {1920, 1080, 30}, {1920, 1080, 60},
};
constexpr int kModeCount = static_cast<int>(sizeof kModes / sizeof kModes[0]);

// Two host threads calling Init at once must not create the networks twice. The camera
// functions take no lock: a host calls them from one thread (a lock would deadlock a host that
// calls Close from inside its own callback while the session waits for that callback).
std::mutex& initMutex() {
  static std::mutex mutex;
  return mutex;
}

template <typename Result, typename Body>
Result guarded(Result onError, Body body) noexcept {
  try {
    return body();
  } catch (...) {
    return onError;
  }
}

}  // namespace

extern "C" {

VISTREL_API void Init(const char* text) {
  guarded(0, [text] {
    LibraryState& state = libraryState();
    std::lock_guard<std::mutex> lock(initMutex());
    if (state.initialised.load()) return 0;
    if (!librarySession().createModels(1)) return 0;
    // Before the first session, so the call is never refused here.
    librarySession().setTrackingOptions(parseTrackingOptions(text));
    state.preview.enable();
    state.initialised.store(true);
    return 0;
  });
}

VISTREL_API int OpenFaceCap(int cameraIndex, int mode, int outputWidth) {
  return guarded(VISTREL_OPEN_CAMERA_FAILED, [&] {
    if (!libraryState().initialised.load()) return VISTREL_OPEN_NOT_INITIALISED;
    if (mode < 0 || mode >= kModeCount) return VISTREL_OPEN_BAD_ARGUMENT;
    const CameraMode& m = kModes[mode];
    return librarySession().open(cameraIndex, m.width, m.height, m.fps, outputWidth);
  });
}

VISTREL_API void Close(void) {
  guarded(0, [] {
    librarySession().close();
    return 0;
  });
}

VISTREL_API int GetCameras(char* buffer, int* length) {
  return guarded(-1, [&] {
    if (buffer == nullptr || length == nullptr) return -1;
    return librarySession().cameraList(buffer, length);
  });
}

VISTREL_API int GetCamerasCount(void) {
  return guarded(-1, [] { return librarySession().cameraCount(); });
}

VISTREL_API void SetFaceImgDataCallBackFunc(FaceImgDataCallBack callback) {
  libraryState().imagesWanted.store(true);
  libraryState().hostImageCallback.store(callback);
}

VISTREL_API void SetFaceOpenDataCallBackFunc(FaceOpenDataCallBack callback) {
  libraryState().hostFaceDataCallback.store(callback);
}

VISTREL_API void SetFaceStateCallBackFunc(FaceStateCallBack callback) {
  libraryState().hostFaceStateCallback.store(callback);
}

VISTREL_API int CalibrateFaceState(void) {
  return guarded(VISTREL_CALIBRATE_NO_SESSION, [] {
    return librarySession().requestCalibration() ? VISTREL_CALIBRATE_OK
                                                 : VISTREL_CALIBRATE_NO_SESSION;
  });
}

VISTREL_API bool CreateImgWindow(const char* title, int width, int height, int posX, int posY,
                                 int flipMode, bool pollEvents) {
  return guarded(false, [&] {
    LibraryState& state = libraryState();
    if (!state.initialised.load()) return false;
    if (state.windowOpen.load()) return true;
    const bool open = state.preview.create(title != nullptr ? title : "", width, height, posX, posY,
                                           flipMode, pollEvents);
    state.windowOpen.store(open);
    return open;
  });
}

VISTREL_API void ImshowImg(void) {
  guarded(0, [] {
    LibraryState& state = libraryState();
    if (!state.windowOpen.load()) return 0;
    int width = 0;
    int height = 0;
    int channels = 0;
    bool fresh = false;
    {
      // Take the pending image and upload it outside the lock, so the processing thread never
      // waits for the window.
      std::lock_guard<std::mutex> lock(state.imageMutex);
      if (state.newImage) {
        state.shownImage.swap(state.lastImage);
        width = state.lastWidth;
        height = state.lastHeight;
        channels = state.lastChannels;
        state.newImage = false;
        fresh = true;
      }
    }
    if (fresh) {
      state.preview.show(state.shownImage.data(), width, height, channels);
    } else {
      state.preview.draw();
    }
    return 0;
  });
}

VISTREL_API void CloseImgWindow(void) {
  guarded(0, [] {
    LibraryState& state = libraryState();
    if (!state.windowOpen.load()) return 0;
    state.preview.close();
    state.windowOpen.store(false);
    std::lock_guard<std::mutex> lock(state.imageMutex);
    state.newImage = false;
    return 0;
  });
}

}  // extern "C"
