#include "camera/vt_cap.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <utility>

#include "camera/camera_list.h"

namespace vistrel::camera {

vtCap::vtCap() : vtCap(makePlatformBackend()) {}

vtCap::vtCap(std::shared_ptr<CaptureBackend> backend) : backend_(std::move(backend)) {}

vtCap::~vtCap() {
  // Stop before the backend goes, so that no streaming thread outlives what it calls into.
  stop();
}

void vtCap::useBackend(std::shared_ptr<CaptureBackend> backend) {
  if (!backend) return;
  stop();
  backend_ = std::move(backend);
}

int vtCap::open(int deviceIndex, FrameSink sink, int width, int height, int fps) {
  stop();  // never two streams from one camera object
  if (!backend_) return -1;
  device_ = backend_->openCamera(deviceIndex);
  if (!device_) return -1;
  const std::vector<VideoFormat> catalogue = distinctFormats(device_->formats());
  if (width < 0 || height < 0) {
    std::fputs("Unsupport picture size!\n", stdout);
    stop();
    return -1;
  }
  const int chosen = chooseFormat(catalogue, width, height);
  if (chosen < 0 || fps <= 0) {  // nothing offered, or no frame interval exists for the rate
    stop();
    return -1;
  }
  stream_ = device_->start(catalogue[chosen], fps, std::move(sink));
  if (!stream_) {
    stop();
    return -1;
  }
  return 0;
}

void vtCap::stop() {
  stream_.reset();
  device_.reset();
}

void vtCap::stopForUnload() {
  if (stream_) stream_->abandonForUnload();
  // Whatever the stream and the device hold is left to the ending process.
  (void)stream_.release();
  (void)device_.release();
}

int vtCap::countCameras() {
  if (!backend_) return -1;
  std::vector<std::string> names;
  if (!backend_->cameraNames(names)) return -1;
  return names.size() > static_cast<size_t>(std::numeric_limits<int>::max())
             ? -1
             : static_cast<int>(names.size());
}

int vtCap::listCameras(char* buffer, int* length) {
  if (!buffer || !length || !backend_) return -1;
  try {
    return writeCameraList(buffer, length);
  } catch (const std::exception&) {
    return -1;  // out of memory while building the document
  }
}

int vtCap::writeCameraList(char* buffer, int* length) {
  std::vector<std::string> names;
  if (!backend_->cameraNames(names)) return -1;
  std::vector<NamedCamera> cameras;
  for (size_t i = 0; i < names.size(); ++i) {
    cameras.push_back({static_cast<int>(i), names[i]});
  }
  const std::string document = cameraListDocument(cameras);
  if (document.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return -1;
  const int size = static_cast<int>(document.size());
  if (*length > 0 && size > *length) {
    *length = size;  // tells the caller how much to allocate
    return -1;
  }
  std::memcpy(buffer, document.data(), document.size());
  *length = size;
  return static_cast<int>(cameras.size());
}

}  // namespace vistrel::camera
