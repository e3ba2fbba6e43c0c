/*
 * A host program as a Windows application would write it: loads vistrel.dll at run time and
 * checks the exports from outside, with no camera attached, then once more on the sample camera,
 * unloading it with a session running. Prints one "ok"/"not ok" line
 * per check and exits with the number of failed checks.
 * Usage: windows_exports_host.exe [path\to\vistrel.dll]
 */
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "host_apartment.h"
#include "vistrel/version.h"
#include "vistrel/vistrel.h"

typedef void (*InitFn)(const char*);
typedef int (*OpenFaceCapFn)(int, int, int);
typedef void (*VoidFn)(void);
typedef int (*GetCamerasFn)(char*, int*);
typedef int (*GetCamerasCountFn)(void);
typedef int (*IntFn)(void);
typedef bool (*CreateImgWindowFn)(const char*, int, int, int, int, int, bool);

static int failures = 0;

static void check(bool passed, const char* what) {
  printf("%s - %s\n", passed ? "ok" : "not ok", what);
  if (!passed) ++failures;
}

/* Returned as void (*)(void), the generic function pointer a cast to the real type may start from.
 */
typedef void (*AnyFn)(void);
static AnyFn exported(HMODULE library, const char* name) {
  AnyFn function = (AnyFn)(void*)GetProcAddress(library, name);
  char line[96];
  snprintf(line, sizeof line, "export %s exists", name);
  check(function != NULL, line);
  return function;
}

/* The names in the DLL's export table: exactly the library's functions, nothing of the static
 * libraries inside it. */
static void checkExportTable(HMODULE library) {
  static const char* const expected[] = {"CalibrateFaceState",
                                         "Close",
                                         "CloseImgWindow",
                                         "CreateImgWindow",
                                         "GetCameras",
                                         "GetCamerasCount",
                                         "ImshowImg",
                                         "Init",
                                         "OpenFaceCap",
                                         "SetFaceImgDataCallBackFunc",
                                         "SetFaceOpenDataCallBackFunc",
                                         "SetFaceStateCallBackFunc",
                                         "VistrelVersion"};
  const size_t expectedCount = sizeof expected / sizeof expected[0];
  const unsigned char* base = (const unsigned char*)library;
  const IMAGE_DOS_HEADER* dos = (const IMAGE_DOS_HEADER*)base;
  const IMAGE_NT_HEADERS* nt = (const IMAGE_NT_HEADERS*)(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY* entry =
      &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  const IMAGE_EXPORT_DIRECTORY* exports =
      (const IMAGE_EXPORT_DIRECTORY*)(base + entry->VirtualAddress);
  const DWORD* names = (const DWORD*)(base + exports->AddressOfNames);
  bool allKnown = true;
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    const char* name = (const char*)(base + names[i]);
    bool known = false;
    for (size_t k = 0; k < expectedCount; ++k) known = known || strcmp(name, expected[k]) == 0;
    if (!known) printf("# unexpected export %s\n", name);
    allKnown = allKnown && known;
  }
  char line[96];
  snprintf(line, sizeof line, "the DLL exports exactly %u names (it has %lu)",
           (unsigned)expectedCount, (unsigned long)exports->NumberOfNames);
  check(exports->NumberOfNames == expectedCount && allKnown, line);
}

/* The camera enters COM only while it works, and a host's own apartment is used as it is. */
static void checkHostApartment(GetCamerasCountFn getCamerasCount) {
  char line[160];
  check(getCamerasCount() == -1 && enterMultithreaded() == S_OK,
        "GetCamerasCount leaves the thread without COM, as it found it");
  const HRESULT host = CoInitializeEx(NULL, COINIT_MULTITHREADED);
  const int count = getCamerasCount();
  const HRESULT after = enterMultithreaded();
  snprintf(line, sizeof line,
           "from a multithreaded host thread GetCamerasCount gives -1 (%d) and leaves its "
           "apartment to it (CoInitializeEx 0x%08lx, then 0x%08lx)",
           count, (unsigned long)host, (unsigned long)after);
  check(host == S_OK && count == -1 && after == S_FALSE, line);
  if (SUCCEEDED(host)) CoUninitialize();
}

/* GetCameras must leave both the buffer and the length alone when there is nothing to list. */
static void checkNoCameraList(GetCamerasFn getCameras, int lengthOnEntry) {
  char buffer[256];
  memset(buffer, 0x5A, sizeof buffer);
  int length = lengthOnEntry;
  const int result = getCameras(buffer, &length);
  bool untouched = true;
  for (size_t i = 0; i < sizeof buffer; ++i) untouched = untouched && buffer[i] == 0x5A;
  char line[96];
  snprintf(line, sizeof line, "GetCameras without devices (length %d on entry) gives -1",
           lengthOnEntry);
  check(result == -1, line);
  check(length == lengthOnEntry && untouched, "GetCameras without devices writes nothing");
}

static volatile LONG imagesSeen;
static void countImage(const unsigned char* image, int width, int height, int channels) {
  (void)image, (void)width, (void)height, (void)channels;
  InterlockedIncrement(&imagesSeen);
}

static void waitForImages(LONG target, int milliseconds) {
  for (int waited = 0; imagesSeen < target && waited < milliseconds; waited += 10) Sleep(10);
}

/* A host that unloads the DLL with a session running, without Close: the DLL stays loaded from
 * its first session on, so FreeLibrary returns, the session goes on and Close still ends it. The
 * process then ends as usual (windows-test.sh stops it if it hangs). On the sample camera,
 * chosen by VISTREL_CAMERA as the DLL loads afresh. */
static void checkUnloadWithSessionRunning(const char* path) {
  _putenv("VISTREL_CAMERA=sample");
  HMODULE library = LoadLibraryA(path);
  _putenv("VISTREL_CAMERA=");
  check(library != NULL, "LoadLibrary again, with the sample camera");
  if (library == NULL) return;
  InitFn init = (InitFn)(void*)GetProcAddress(library, "Init");
  OpenFaceCapFn openFaceCap = (OpenFaceCapFn)(void*)GetProcAddress(library, "OpenFaceCap");
  VoidFn closeCapture = (VoidFn)(void*)GetProcAddress(library, "Close");
  void (*setImageCallback)(FaceImgDataCallBack) =
      (void (*)(FaceImgDataCallBack))(void*)GetProcAddress(library, "SetFaceImgDataCallBackFunc");
  if (!init || !openFaceCap || !closeCapture || !setImageCallback) return;
  init("");
  setImageCallback(countImage);
  check(
      openFaceCap(0, 0, 320) == VISTREL_OPEN_STARTED && (waitForImages(3, 20000), imagesSeen >= 3),
      "a session runs on the sample camera");
  check(FreeLibrary(library) != 0, "FreeLibrary with the session running returns");
  const LONG before = imagesSeen;
  waitForImages(before + 3, 5000);
  check(GetModuleHandleA(path) == library && imagesSeen >= before + 3,
        "the DLL stays loaded and its session goes on");
  closeCapture();
  const LONG afterClose = imagesSeen;
  Sleep(200);
  check(imagesSeen == afterClose, "Close still ends the session");
}

int main(int argc, char** argv) {
  setvbuf(stdout, NULL, _IONBF, 0); /* every line reaches the log, even if a step hangs */
  const char* path = argc > 1 ? argv[1] : "vistrel.dll";
  HMODULE library = LoadLibraryA(path);
  check(library != NULL, "LoadLibrary of vistrel.dll and onnxruntime.dll");
  if (library == NULL) {
    printf("# LoadLibrary(%s) failed with error %lu\n", path, GetLastError());
    return 1;
  }
  /* Loading the DLL leaves the loading thread's COM alone: its apartment is the host's choice. */
  char comLine[128];
  check(hasNoApartment("after LoadLibrary the loading thread", comLine, sizeof comLine), comLine);

  InitFn init = (InitFn)exported(library, "Init");
  OpenFaceCapFn openFaceCap = (OpenFaceCapFn)exported(library, "OpenFaceCap");
  VoidFn closeCapture = (VoidFn)exported(library, "Close");
  GetCamerasFn getCameras = (GetCamerasFn)exported(library, "GetCameras");
  GetCamerasCountFn getCamerasCount = (GetCamerasCountFn)exported(library, "GetCamerasCount");
  AnyFn setImageCallback = exported(library, "SetFaceImgDataCallBackFunc");
  AnyFn setFaceDataCallback = exported(library, "SetFaceOpenDataCallBackFunc");
  AnyFn setFaceStateCallback = exported(library, "SetFaceStateCallBackFunc");
  CreateImgWindowFn createImgWindow = (CreateImgWindowFn)exported(library, "CreateImgWindow");
  VoidFn imshowImg = (VoidFn)exported(library, "ImshowImg");
  VoidFn closeImgWindow = (VoidFn)exported(library, "CloseImgWindow");
  IntFn calibrateFaceState = (IntFn)exported(library, "CalibrateFaceState");
  if (!init || !openFaceCap || !closeCapture || !getCameras || !getCamerasCount ||
      !setImageCallback || !setFaceDataCallback || !setFaceStateCallback || !createImgWindow ||
      !imshowImg || !closeImgWindow || !calibrateFaceState) {
    return failures;
  }
  checkExportTable(library);
  typedef const char* (*VersionFn)(void);
  VersionFn version = (VersionFn)exported(library, "VistrelVersion");
  check(version != NULL && strcmp(version(), VISTREL_VERSION) == 0,
        "VistrelVersion gives the project's version, before Init");
  /* Installing and removing the face-state callback needs no session. */
  ((void (*)(FaceStateCallBack))setFaceStateCallback)(NULL);

  /* wine has no video input device here: the category yields no enumerator at all. */
  check(getCamerasCount() == -1, "GetCamerasCount without devices gives -1");
  checkNoCameraList(getCameras, 256);
  checkNoCameraList(getCameras, 0);
  checkHostApartment(getCamerasCount);

  check(openFaceCap(0, 0, 640) == VISTREL_OPEN_NOT_INITIALISED, "OpenFaceCap before Init gives 2");
  check(!createImgWindow("vistrel", 320, 180, 40, 40, 1, true),
        "CreateImgWindow before Init gives false");

  init(""); /* both embedded networks load through ONNX Runtime */
  init(""); /* a second call does nothing */
  static const int indices[] = {-1, 0, 1, 7};
  for (size_t i = 0; i < sizeof indices / sizeof indices[0]; ++i) {
    char line[96];
    snprintf(line, sizeof line, "OpenFaceCap(%d) after Init without devices gives 3", indices[i]);
    check(openFaceCap(indices[i], 0, 640) == VISTREL_OPEN_BAD_CAMERA_INDEX, line);
  }
  closeCapture(); /* without a session it only pauses */
  check(calibrateFaceState() == VISTREL_CALIBRATE_NO_SESSION,
        "CalibrateFaceState without a session gives 1");

  for (int round = 1; round <= 2; ++round) {
    char line[96];
    snprintf(line, sizeof line, "CreateImgWindow works (round %d)", round);
    check(createImgWindow("vistrel preview", 320, 180, 40, 40, 1, true), line);
    check(createImgWindow("second", 320, 180, 40, 40, 1, true),
          "a second CreateImgWindow while open gives true");
    for (int frame = 0; frame < 3; ++frame) imshowImg();
    closeImgWindow();
  }
  closeImgWindow(); /* without a window nothing happens */

  printf("# unloading\n");
  /* The library's teardown runs here, under the loader lock: it must not wait for a thread. */
  check(FreeLibrary(library) != 0, "FreeLibrary");
  check(GetModuleHandleA(path) == NULL, "without a session run, FreeLibrary unloads the DLL");
  checkUnloadWithSessionRunning(path);
  printf("# %d failed\n", failures);
  return failures;
}
