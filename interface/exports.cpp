// The exported functions. Each one catches everything: nothing is thrown at the host.
#include <exception>
#include <mutex>
#include <thread>

#include "interface/library.h"
#include "tracking/tracking_options.h"
#include "vistrel/version.h"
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

// Two host threads calling Init at once must not create the networks twice.
std::mutex& initMutex() {
  static std::mutex mutex;
  return mutex;
}

// The camera and session functions run one at a time, whatever threads call them, so every
// interleaving gives the results of some order of the same calls. Holding it never means
// waiting on a host callback for long: Close does not wait for one, and OpenFaceCap waits at
// most a second for the previous session's threads.
std::mutex& sessionCallsMutex() {
  static std::mutex mutex;
  return mutex;
}

// The preview functions, likewise. A window's drawing context belongs to the thread that made
// it: from any other thread ImshowImg and CloseImgWindow do nothing.
std::mutex& previewCallsMutex() {
  static std::mutex mutex;
  return mutex;
}
std::thread::id previewThread;  // under previewCallsMutex()

bool onPreviewThread() {
  return std::this_thread::get_id() == previewThread;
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
    std::lock_guard<std::mutex> lock(sessionCallsMutex());
    const int opened = librarySession().open(cameraIndex, m.width, m.height, m.fps, outputWidth);
    // Threads of the session run (or, when one failed to start, the other may still end).
    if (opened == VISTREL_OPEN_STARTED || opened == VISTREL_OPEN_THREAD_FAILED) {
      keepLibraryLoaded();
    }
    return opened;
  });
}

VISTREL_API void Close(void) {
  guarded(0, [] {
    std::lock_guard<std::mutex> lock(sessionCallsMutex());
    librarySession().close();
    return 0;
  });
}

VISTREL_API int GetCameras(char* buffer, int* length) {
  return guarded(-1, [&] {
    if (buffer == nullptr || length == nullptr) return -1;
    std::lock_guard<std::mutex> lock(sessionCallsMutex());
    return librarySession().cameraList(buffer, length);
  });
}

VISTREL_API int GetCamerasCount(void) {
  return guarded(-1, [] {
    std::lock_guard<std::mutex> lock(sessionCallsMutex());
    return librarySession().cameraCount();
  });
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
    std::lock_guard<std::mutex> lock(previewCallsMutex());
    if (state.windowOpen.load()) return true;
    const bool open = state.preview.create(title != nullptr ? title : "", width, height, posX, posY,
                                           flipMode, pollEvents);
    if (open) previewThread = std::this_thread::get_id();
    state.windowOpen.store(open);
    return open;
  });
}

VISTREL_API void ImshowImg(void) {
  guarded(0, [] {
    LibraryState& state = libraryState();
    std::lock_guard<std::mutex> previewLock(previewCallsMutex());
    if (!state.windowOpen.load() || !onPreviewThread()) return 0;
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
    std::lock_guard<std::mutex> previewLock(previewCallsMutex());
    if (!state.windowOpen.load() || !onPreviewThread()) return 0;
    state.preview.close();
    state.windowOpen.store(false);
    std::lock_guard<std::mutex> lock(state.imageMutex);
    state.newImage = false;
    return 0;
  });
}

VISTREL_API const char* VistrelVersion(void) {
  return VISTREL_VERSION;
}

}  // extern "C"
