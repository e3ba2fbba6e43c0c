// The library-level state behind the exports, reachable by the library's own tools and tests.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "preview/preview_window.h"
#include "session/face_cap_manager.h"
#include "vistrel/vistrel.h"

// What the exports share. One instance per loaded library, all clear at load.
struct LibraryState {
  std::atomic<bool> initialised{false};
  std::atomic<FaceImgDataCallBack> hostImageCallback{nullptr};
  std::atomic<FaceOpenDataCallBack> hostFaceDataCallback{nullptr};
  std::atomic<FaceStateCallBack> hostFaceStateCallback{nullptr};
  std::atomic<bool> windowOpen{false};
  FaceOpenData faceDataCopy{};
  VistrelFaceState faceStateCopy{};  // what the host's face-state callback points to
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
};

LibraryState& libraryState();
// The library's one tracking session.
FaceCapManager& librarySession();

// The session's callbacks that pass results on to the host.
void forwardImage(const FaceResult* result, const unsigned char* image, int width, int height,
                  int channels);
void forwardFaceData(const FaceOpenData* data);
void forwardFaceState(const VistrelFaceState* faceState);
