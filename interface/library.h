// The library-level state behind the exports, reachable by the library's own tools and tests.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "preview/preview_window.h"
#include "session/face_cap_manager.h"
#include "session/session_output.h"
#include "vistrel/vistrel.h"

namespace vistrel {

// What the exports share: the host's callbacks, the preview window's copy of the newest image,
// and the one session, whose output this object is. One instance per loaded library (the only
// state the library keeps at file scope), all clear at load.
class LibraryState final : public SessionOutput {
 public:
  LibraryState();

  std::atomic<bool> initialised{false};
  std::atomic<FaceImgDataCallBack> hostImageCallback{nullptr};
  std::atomic<FaceOpenDataCallBack> hostFaceDataCallback{nullptr};
  std::atomic<FaceStateCallBack> hostFaceStateCallback{nullptr};
  // Set by the first SetFaceImgDataCallBackFunc: from then on the session hands its images on.
  std::atomic<bool> imagesWanted{false};
  std::atomic<bool> windowOpen{false};
  PreviewWindow preview;

  // The newest processed image, copied for the preview window: the session's own buffer is
  // rewritten for every frame and released when the session ends, so the window never reads it.
  std::mutex imageMutex;
  std::vector<unsigned char> lastImage;
  int lastWidth = 0;
  int lastHeight = 0;
  int lastChannels = 0;
  bool newImage = false;
  std::vector<unsigned char> shownImage;  // ImshowImg's own copy while it uploads

  // The session's results, passed on to the host (and the window).
  bool wantsImages() const override { return imagesWanted.load(); }
  void onImage(const FaceResult& result, const unsigned char* image, int width, int height,
               int channels) override;
  void onFaceData(const FaceOpenData& data) override;
  void onFaceState(const VistrelFaceState& state) override;

  // Last, so that unloading ends the session before the state its threads use.
  FaceCapManager session;

 private:
  FaceOpenData faceDataCopy_{};
  VistrelFaceState faceStateCopy_{};  // what the host's face-state callback points to
};

LibraryState& libraryState();
// The process is ending (Windows: the library's DLL_PROCESS_DETACH at ExitProcess) and every
// other thread is gone already, some perhaps inside the session's locks or waits: the state is
// then left to the process as it is, not ended, so that the unload waits for nothing.
void leaveLibraryStateToEndingProcess();
// From the first session on, the library stays loaded until the process ends, whatever the host
// unloads: threads of its own (the session's, the camera's, the thread pools') may sleep in its
// code, and unmapping it under them would end the process. Before any session it unloads.
void keepLibraryLoaded();
// The library's one tracking session.
FaceCapManager& librarySession();

}  // namespace vistrel
