#include "vmc/vmc_session.h"

#include <chrono>
#include <thread>

namespace vistrel {

namespace {

// The C callback carries no context, so the one running sender is reached through this.
std::atomic<VmcSender*> activeSender{nullptr};

constexpr int kOutputWidth = 320;  // no image callback is set, so no image is made at all

}  // namespace

void VmcSession::onFaceState(const VistrelFaceState* state) {
  VmcSender* sender = activeSender.load();
  if (sender != nullptr && state != nullptr) sender->offer(*state);
}

int VmcSession::open(int camera, int mode, std::string& error) {
  api_.init(initText_.c_str());
  const int cameras = api_.getCamerasCount();
  activeSender.store(&sender_);
  api_.setFaceStateCallBackFunc(&VmcSession::onFaceState);
  const int rc = api_.openFaceCap(camera, mode, kOutputWidth);
  if (rc == VISTREL_OPEN_STARTED) {
    open_ = true;
    return 0;
  }
  api_.setFaceStateCallBackFunc(nullptr);
  activeSender.store(nullptr);
  sender_.stop();
  const std::string name = "camera " + std::to_string(camera);
  switch (rc) {
    case VISTREL_OPEN_BAD_CAMERA_INDEX:
      error = cameras > 0 ? name + ": no such camera (there are " + std::to_string(cameras) + ")"
                          : name + ": no camera is connected (--sample uses the sample camera)";
      return 2;
    case VISTREL_OPEN_CAMERA_FAILED:
      error = name + " cannot be opened in mode " + std::to_string(mode);
      return 2;
    case VISTREL_OPEN_BAD_ARGUMENT:
      error = "mode " + std::to_string(mode) + " is not one of 0 to 5";
      return 2;
    case VISTREL_OPEN_NOT_INITIALISED:
      error = "the library could not load its networks";
      return 1;
    default:
      error = "the library could not start a session (code " + std::to_string(rc) + ")";
      return 1;
  }
}

void VmcSession::run(double seconds, const std::atomic<bool>& stop) {
  if (!open_) return;
  const auto start = std::chrono::steady_clock::now();
  const auto limit = std::chrono::duration<double>(seconds);
  while (!stop.load()) {
    if (seconds > 0 && std::chrono::steady_clock::now() - start >= limit) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  api_.close();  // returns once the library's threads have ended
  api_.setFaceStateCallBackFunc(nullptr);
  activeSender.store(nullptr);
  sender_.stop();
  open_ = false;
}

}  // namespace vistrel
