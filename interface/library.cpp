#include "interface/library.h"

#include <atomic>
#include <cstring>
#include <new>

#include "interface/camera_choice.h"

namespace vistrel {

namespace {

// Built in place while the library loads and ended by `stateEnd` as it unloads, unless the
// process is ending: then the session's threads may have died inside its locks and waits, and
// ending the state would wait for them forever.
alignas(LibraryState) unsigned char stateStorage[sizeof(LibraryState)];
LibraryState& state = *new (stateStorage) LibraryState;
std::atomic<bool> processEnding{false};

// Right after the state, while the library loads and before any export can run.
const bool cameraChosen = (chooseCameraFromEnvironment(state.session), true);

struct StateEnd {
  ~StateEnd() {
    if (!processEnding.load()) state.~LibraryState();
  }
} stateEnd;

}  // namespace

void leaveLibraryStateToEndingProcess() {
  processEnding.store(true);
}

LibraryState::LibraryState() {
  session.setOutput(this);
}

LibraryState& libraryState() {
  return state;
}
FaceCapManager& librarySession() {
  return state.session;
}

void LibraryState::onImage(const FaceResult& /*result*/, const unsigned char* image, int width,
                           int height, int channels) {
  FaceImgDataCallBack host = hostImageCallback.load();
  if (host != nullptr) host(image, width, height, channels);
  // Only an open window ever shows the image; without one the copy would be wasted.
  if (!windowOpen.load()) return;
  const size_t bytes = static_cast<size_t>(width) * height * channels;
  std::lock_guard<std::mutex> lock(imageMutex);
  lastImage.assign(image, image + bytes);
  lastWidth = width;
  lastHeight = height;
  lastChannels = channels;
  newImage = true;
}

void LibraryState::onFaceData(const FaceOpenData& data) {
  FaceOpenDataCallBack host = hostFaceDataCallback.load();
  if (host == nullptr) return;
  std::memcpy(&faceDataCopy_, &data, sizeof(FaceOpenData));
  host(&faceDataCopy_);
}

void LibraryState::onFaceState(const VistrelFaceState& faceState) {
  FaceStateCallBack host = hostFaceStateCallback.load();
  if (host == nullptr) return;
  std::memcpy(&faceStateCopy_, &faceState, sizeof(VistrelFaceState));
  host(&faceStateCopy_);
}

}  // namespace vistrel
