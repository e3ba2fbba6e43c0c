// The DLL's entry point: tells the library-level state how the DLL unloads. The C runtime ends
// the library's static objects right after this returns.
#include <windows.h>

#include "interface/library.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, LPVOID reserved) {
  // A non-null `reserved` at detach: the process is ending (ExitProcess, or main returned).
  // Windows has ended every other thread already, wherever it was, and holds the loader lock;
  // nothing may be waited for, so the session is left to go with the process. Null: the host
  // called FreeLibrary, and the session ends as the state does.
  if (reason == DLL_PROCESS_DETACH && reserved != nullptr) {
    vistrel::leaveLibraryStateToEndingProcess();
  }
  return TRUE;
}
