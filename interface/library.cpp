#include "interface/library.h"

#include <cstring>

#include "interface/camera_choice.h"

namespace vistrel {

namespace {

LibraryState state;
// Right after the state, while the library loads and before any export can run.
const bool cameraChosen = (chooseCameraFromEnvironment(state.session), true);

}  // namespace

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
