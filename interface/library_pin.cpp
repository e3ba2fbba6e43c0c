#include "interface/library.h"

#if defined(_WIN32)
#include <windows.h>

#include <atomic>
#endif

namespace vistrel {

// The portable Linux library is linked to stay loaded (-z nodelete); the DLL pins itself so once
// it has started threads.
void keepLibraryLoaded() {
#if defined(_WIN32)
  static std::atomic<bool> pinned{false};
  if (pinned.exchange(true)) return;
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&keepLibraryLoaded), &self);
#endif
}

}  // namespace vistrel
