#include "camera/directshow/com_apartment.h"

#include <utility>

namespace vistrel::camera {

ComApartment::ComApartment(CaptureFramework* framework) : thread_(std::this_thread::get_id()) {
  // S_FALSE (already initialised the same way) counts, and is given back like S_OK; a failure,
  // RPC_E_CHANGED_MODE among them, holds nothing.
  if (framework != nullptr && !failed(framework->initializeThread())) framework_ = framework;
}

ComApartment::~ComApartment() {
  // Only the thread that entered can leave: CoUninitialize acts on the calling thread.
  if (framework_ != nullptr && onCallingThread()) framework_->uninitializeThread();
}

ComApartment::ComApartment(ComApartment&& other) noexcept
    : framework_(std::exchange(other.framework_, nullptr)), thread_(other.thread_) {}

ComApartment& ComApartment::operator=(ComApartment&& other) noexcept {
  if (this != &other) {
    if (framework_ != nullptr && onCallingThread()) framework_->uninitializeThread();
    framework_ = std::exchange(other.framework_, nullptr);
    thread_ = other.thread_;
  }
  return *this;
}

}  // namespace vistrel::camera
