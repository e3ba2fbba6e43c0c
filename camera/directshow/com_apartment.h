// COM on the calling thread for as long as one piece of camera work needs it. The backend
// enters it around each operation that makes COM calls, and keeps the one that built a graph
// for as long as that graph lives: a thread's last CoUninitialize unloads the DLLs the thread
// loaded, which the graph's objects still run in. Nothing enters COM while the library loads or
// unloads (Windows forbids CoInitializeEx and CoUninitialize inside DllMain), so the apartment
// of a host's thread stays the host's choice: one that is already multithreaded is used as it
// is (RPC_E_CHANGED_MODE), and never uninitialised by us.
#pragma once

#include <thread>

#include "camera/directshow/capture_framework.h"

namespace vistrel::camera {

class ComApartment {
 public:
  // Enters COM apartment-threaded on the calling thread (a null framework enters nothing).
  explicit ComApartment(CaptureFramework* framework);
  // Leaves it again, on the thread that entered it; a move-from or abandoned one leaves nothing.
  ~ComApartment();
  ComApartment(ComApartment&& other) noexcept;
  ComApartment& operator=(ComApartment&& other) noexcept;
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

  // Whether this scope holds an initialisation of its own (S_OK or S_FALSE) to give back.
  bool entered() const { return framework_ != nullptr; }
  bool onCallingThread() const { return thread_ == std::this_thread::get_id(); }
  // Gives nothing back: at library unload, where CoUninitialize must not run, or when the
  // thread that entered is not the one at hand.
  void abandon() { framework_ = nullptr; }

 private:
  CaptureFramework* framework_ = nullptr;  // set while an initialisation is held
  std::thread::id thread_;
};

}  // namespace vistrel::camera
