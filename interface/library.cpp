#include "interface/library.h"

#include <cstring>

#include "interface/camera_choice.h"

namespace {

// Defined in this order so that unloading ends the session before the state its threads use.
LibraryState state;
FaceCapManager session;
// Right after the session, while the library loads and before any export can run.
const bool cameraChosen = (chooseCameraFromEnvironment(session), true);

}  // namespace

LibraryState& libraryState() {
  return state;
}
FaceCapManager& librarySession() {
  return session;
}

void forwardImage(const FaceResult* /*result*/, const unsigned char* image, int width, int height,
                  int channels) {
  FaceImgDataCallBack host = state.hostImageCallback.load();
  if (host != nullptr) host(image, width, height, channels);
  // Only an open window ever shows the image; without one the copy would be wasted.
  if (!state.windowOpen.load()) return;
  const size_t bytes = static_cast<size_t>(width) * height * channels;
  std::lock_guard<std::mutex> lock(state.imageMutex);
  state.lastImage.assign(image, image + bytes);
  state.lastWidth = width;
  state.lastHeight = height;
  state.lastChannels = channels;
  state.newImage = true;
}

void forwardFaceData(const FaceOpenData* data) {
  FaceOpenDataCallBack host = state.hostFaceDataCallback.load();
  if (host == nullptr) return;
  std::memcpy(&state.faceDataCopy, data, sizeof(FaceOpenData));
  host(&state.faceDataCopy);
}

void forwardFaceState(const VistrelFaceState* faceState) {
  FaceStateCallBack host = state.hostFaceStateCallback.load();
  if (host == nullptr) return;
  std::memcpy(&state.faceStateCopy, faceState, sizeof(VistrelFaceState));
  host(&state.faceStateCopy);
}
