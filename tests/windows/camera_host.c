/*
 * A host as a Windows application would write it, against wine's own DirectShow and the three
 * virtual cameras of vistrel_virtual_camera.dll (registered by scripts/windows-test.sh): the
 * camera list, each of the six modes on the YUY2-first and the RGB24-first camera (the format
 * the filter was given, images, records, points against the Linux sample camera's first results
 * on the same clip frame), what Close leaves behind, a device that goes away, and Close called
 * from a callback, and the host's thread in each kind of COM apartment. Prints one "ok"/"not ok"
 * line per check; exits with the number of failures.
 * Usage: windows_camera_host.exe LINUX_FIRST_RESULTS [all|modes|lost|callback|apartments|exit]
 * (LINUX_FIRST_RESULTS: the output of first_results)
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "host_apartment.h"
#include "virtual_camera/virtual_camera.h"
#include "vistrel/vistrel.h"

#define OUTPUT_WIDTH 320
#define CLIP_FRAMES 180
#define POINT_TOLERANCE 0.5
#define YUY2_HD_TOLERANCE 1.5
#define WANTED_RECORDS 6

static int failures = 0;
static void check(int passed, const char* what) {
  printf("%s - %s\n", passed ? "ok" : "not ok", what);
  if (!passed) ++failures;
}

/* Written by the library's threads, read by the main thread. */
static volatile LONG images, badImages, records, updated, withFace, withoutFaceAfterFace;
static volatile LONG badRecordSizes, states, closeFromCallback;
static volatile LONG expectedWidth, expectedHeight;
static FaceOpenData first;
static double firstCaptureTime;
static volatile LONG firstSessionFrame;

static void onImage(const unsigned char* image, int width, int height, int channels) {
  const int wantHeight = OUTPUT_WIDTH * expectedHeight / (expectedWidth ? expectedWidth : 1);
  if (image == NULL || width != OUTPUT_WIDTH || height != wantHeight || channels != 3)
    InterlockedIncrement(&badImages);
  InterlockedIncrement(&images);
}

static void onFaceData(const FaceOpenData* data) {
  InterlockedIncrement(&records);
  if (data == NULL) return;
  /* A lost camera's records carry no result: hasFace 0 (and updated 0). */
  if (!data->hasFace && withFace > 0) InterlockedIncrement(&withoutFaceAfterFace);
  if (!data->updated) return;
  if (InterlockedIncrement(&updated) == 1) first = *data;
  if (data->imageWidth != expectedWidth || data->imageHeight != expectedHeight)
    InterlockedIncrement(&badRecordSizes);
  if (data->hasFace) InterlockedIncrement(&withFace);
  if (closeFromCallback && updated == WANTED_RECORDS) Close();
}

static void onFaceState(const VistrelFaceState* state) {
  if (state != NULL && state->frame != 0 && InterlockedIncrement(&states) == 1) {
    firstCaptureTime = state->captureTime;
    firstSessionFrame = (LONG)state->frame;
  }
}

static void resetCounters(int width, int height) {
  images = badImages = records = updated = withFace = withoutFaceAfterFace = 0;
  badRecordSizes = states = firstSessionFrame = 0;
  expectedWidth = width;
  expectedHeight = height;
}

static void waitFor(volatile LONG* counter, LONG target, int milliseconds) {
  for (int waited = 0; *counter < target && waited < milliseconds; waited += 10) Sleep(10);
}

/* The virtual cameras' DLL, as COM loads it: from its CLSID's InprocServer32 key. */
static VirtualCameraGetReportFn loadReports(void) {
  static const CLSID camera = VIRTUAL_CAMERA_CLSID_INIT(0);
  wchar_t key[96] = L"CLSID\\";
  wchar_t path[MAX_PATH];
  DWORD size = sizeof path;
  StringFromGUID2(&camera, key + wcslen(key), 40);
  wcscat(key, L"\\InprocServer32");
  if (RegGetValueW(HKEY_CLASSES_ROOT, key, NULL, RRF_RT_REG_SZ, NULL, path, &size) != 0)
    return NULL;
  HMODULE module = LoadLibraryW(path);
  return module ? (VirtualCameraGetReportFn)(void*)GetProcAddress(module, "VirtualCameraGetReport")
                : NULL;
}
static VirtualCameraGetReportFn getReport;

static VirtualCameraReport reportOf(int kind) {
  VirtualCameraReport report;
  memset(&report, 0, sizeof report);
  if (getReport) getReport(kind, &report);
  return report;
}

static void checkCameraList(void) {
  static const char expected[] =
      "[{\"camera_index\":0,\"camera_name\":\"Virtual Cam\\u00e9ra \\\"YUY2\\\"\"},"
      "{\"camera_index\":1,\"camera_name\":\"Virtual Cam\\u00e9ra \\\"RGB24\\\"\"},"
      "{\"camera_index\":2,\"camera_name\":\"Virtual Cam\\u00e9ra \\\"lost\\\"\"}]\n";
  char list[1024], again[1024];
  int length = 0, lengthAgain = 0;
  const int count = GetCameras(list, &length);
  check(count == 3 && length == (int)strlen(expected) && memcmp(list, expected, length) == 0,
        "GetCameras lists the three virtual cameras, names escaped");
  if (count != 3 || length != (int)strlen(expected)) printf("# %d: %.*s", count, length, list);
  check(GetCamerasCount() == 3, "GetCamerasCount agrees: 3");
  check(GetCameras(again, &lengthAgain) == 3 && lengthAgain == length &&
            memcmp(again, list, length) == 0,
        "a second GetCameras gives the same document");
}

typedef struct Reference {
  int frame, hasFace;
  double points[2 * VISTREL_POINT_COUNT];
} Reference;
static Reference references[4]; /* by Linux mode: 0 (640 x 480) and 2 (1280 x 720) */

static void readReferences(const char* path) {
  FILE* file = path ? fopen(path, "r") : NULL;
  char word[16];
  int mode;
  for (int i = 0; i < 4; ++i) references[i].frame = -1;
  while (file && fscanf(file, "%15s", word) == 1) {
    if (strcmp(word, "first") != 0 || fscanf(file, "%d", &mode) != 1 || mode < 0 || mode > 3)
      continue;
    Reference* r = &references[mode];
    int ok = fscanf(file, "%d %d", &r->frame, &r->hasFace) == 2;
    for (int i = 0; ok && i < 2 * VISTREL_POINT_COUNT; ++i)
      ok = fscanf(file, "%lf", &r->points[i]) == 1;
    if (!ok) r->frame = -1;
  }
  if (file) fclose(file);
}

/* What the selection rule picks from the catalogue for a mode, and what the filter is given. */
typedef struct Negotiated {
  const char* subtype;
  int width, height;
  LONGLONG interval;
} Negotiated;

static Negotiated expectedFormat(int kind, int mode) {
  Negotiated n;
  n.subtype = kind == VIRTUAL_CAMERA_RGB24_FIRST ? "RGB24" : "YUY2";
  n.width = mode < 2 ? 640 : 1280; /* 1920 x 1080 is nearest to 1280 x 720 */
  n.height = mode < 2 ? 480 : 720;
  n.interval = mode % 2 ? 166666 : 333333;
  return n;
}

/* One session in one mode, until WANTED_RECORDS updated records; then Close. */
static int runSession(int index, int kind, int mode, double* closeSeconds) {
  const Negotiated format = expectedFormat(kind, mode);
  resetCounters(format.width, format.height);
  printf("# camera %d mode %d: opening\n", index, mode);
  const int opened = OpenFaceCap(index, mode, OUTPUT_WIDTH);
  if (opened != VISTREL_OPEN_STARTED) return opened;
  waitFor(&updated, WANTED_RECORDS, 15000);
  waitFor(&images, WANTED_RECORDS, 2000);
  printf("# camera %d mode %d: %ld records, closing\n", index, mode, updated);
  const DWORD before = GetTickCount();
  Close();
  *closeSeconds = (GetTickCount() - before) / 1000.0;
  return opened;
}

static double largestDifference(const Reference* reference) {
  double worst = 0;
  for (int i = 0; i < VISTREL_POINT_COUNT; ++i) {
    worst = fmax(worst, fabs(first.points[i].x - reference->points[2 * i]));
    worst = fmax(worst, fabs(first.points[i].y - reference->points[2 * i + 1]));
  }
  return worst;
}

static void checkMode(int index, int kind, int mode) {
  const Negotiated want = expectedFormat(kind, mode);
  /* A first result depends on the clip frame and the size, not on the rate; 1920 x 1080 runs at
   * 1280 x 720. */
  const int referenceMode = mode < 2 ? 0 : 2;
  const Reference* reference = &references[referenceMode];
  const int rate = mode % 2 ? 60 : 30;
  /* YUY2 carries colour at half the width: the 1280 x 720 picture's first points move by
   * 1.15 px against the Linux camera's blue-green-red one (0.08 px at 640 x 480). */
  const double tolerance =
      kind == VIRTUAL_CAMERA_YUY2_FIRST && want.width == 1280 ? YUY2_HD_TOLERANCE : POINT_TOLERANCE;
  char line[256];
  double closeSeconds = 0;
  int opened = 0, frame = -1;
  const VirtualCameraReport before = reportOf(kind);
  /* The first result is compared only when both runs started on the same clip frame, and only
   * when it is the session's first frame (a later one was tracked with history). */
  for (int attempt = 0; attempt < 3; ++attempt) {
    opened = runSession(index, kind, mode, &closeSeconds);
    frame = states > 0 && firstSessionFrame == 1
                ? (int)(lround(firstCaptureTime * rate) % CLIP_FRAMES)
                : -1;
    if (opened != VISTREL_OPEN_STARTED || frame == reference->frame) break;
    printf("# camera %d mode %d started on clip frame %d, the Linux run on %d: again\n", index,
           mode, frame, reference->frame);
  }
  const VirtualCameraReport after = reportOf(kind);
  snprintf(line, sizeof line, "camera %d mode %d: OpenFaceCap gives 0 (%d)", index, mode, opened);
  check(opened == VISTREL_OPEN_STARTED, line);
  if (opened != VISTREL_OPEN_STARTED) return;
  snprintf(line, sizeof line,
           "camera %d mode %d: its own filter was set to %s %dx%d @%lld (got %s %ldx%ld @%lld)",
           index, mode, want.subtype, want.width, want.height, want.interval, after.subtype,
           after.width, after.height, after.interval);
  check(after.filtersCreated > before.filtersCreated && strcmp(after.subtype, want.subtype) == 0 &&
            after.width == want.width && after.height == want.height &&
            after.interval == want.interval,
        line);
  snprintf(line, sizeof line, "camera %d mode %d: %ld images %d x %d (%ld of another size)", index,
           mode, images, OUTPUT_WIDTH, OUTPUT_WIDTH * want.height / want.width, badImages);
  check(images > 0 && badImages == 0, line);
  snprintf(line, sizeof line, "camera %d mode %d: records show the face (%ld of %ld), %dx%d", index,
           mode, withFace, updated, want.width, want.height);
  check(updated >= WANTED_RECORDS && withFace == updated && badRecordSizes == 0, line);
  if (reference->frame < 0) {
    check(0, "the Linux first results were read");
  } else if (frame == reference->frame) {
    const double worst = largestDifference(reference);
    snprintf(line, sizeof line,
             "camera %d mode %d: first points within %.1f px of the Linux sample camera's on clip "
             "frame %d (largest difference %.4f px)",
             index, mode, tolerance, frame, worst);
    check(first.hasFace && reference->hasFace && worst <= tolerance, line);
  } else {
    printf("skip - camera %d mode %d started on clip frame %d, the Linux run on %d\n", index, mode,
           frame, reference->frame);
  }
  /* Close: the graph stopped the filter, and every reference the filter handed out came back. */
  const LONG callbacks = records + images;
  Sleep(150);
  snprintf(line, sizeof line,
           "camera %d mode %d: Close (%.2f s) stopped the filter (%ld Stop) and released it "
           "(%ld objects left), nothing called back after it",
           index, mode, closeSeconds, after.stops - before.stops, after.objectsAlive);
  check(after.stops > before.stops && after.objectsAlive == 0 && !after.streaming &&
            records + images == callbacks,
        line);
}

static void checkLostDevice(void) {
  resetCounters(640, 480);
  check(OpenFaceCap(2, 0, OUTPUT_WIDTH) == VISTREL_OPEN_STARTED, "the lost camera opens (0)");
  waitFor(&withoutFaceAfterFace, 3, 10000);
  const VirtualCameraReport lost = reportOf(VIRTUAL_CAMERA_LOST);
  char line[160];
  snprintf(line, sizeof line,
           "after the device is lost (%ld signalled after %ld frames) records say hasFace 0 "
           "(%ld with a face before, %ld without after)",
           lost.lostSignalled, lost.samplesDelivered, withFace, withoutFaceAfterFace);
  check(lost.lostSignalled == 1 && withFace > 0 && withoutFaceAfterFace >= 3, line);
  const DWORD before = GetTickCount();
  Close();
  const double seconds = (GetTickCount() - before) / 1000.0;
  const VirtualCameraReport closed = reportOf(VIRTUAL_CAMERA_LOST);
  snprintf(line, sizeof line,
           "Close after the loss returns (%.2f s) and releases the filter (%ld left)", seconds,
           closed.objectsAlive);
  check(seconds < 5 && closed.objectsAlive == 0, line);
}

static void checkCloseFromCallback(void) {
  resetCounters(640, 480);
  closeFromCallback = 1;
  const VirtualCameraReport before = reportOf(VIRTUAL_CAMERA_YUY2_FIRST);
  check(OpenFaceCap(0, 0, OUTPUT_WIDTH) == VISTREL_OPEN_STARTED, "open for Close from a callback");
  waitFor(&updated, WANTED_RECORDS, 15000);
  /* The session ends by itself: the filter is stopped and released without a Close here. */
  VirtualCameraReport after = reportOf(VIRTUAL_CAMERA_YUY2_FIRST);
  for (int waited = 0; (after.objectsAlive != 0 || after.stops == before.stops) && waited < 5000;
       waited += 20) {
    Sleep(20);
    after = reportOf(VIRTUAL_CAMERA_YUY2_FIRST);
  }
  closeFromCallback = 0;
  const LONG seen = records;
  Sleep(200);
  char line[160];
  snprintf(line, sizeof line,
           "Close from a callback stops the filter (%ld Stop), releases it (%ld left), records end",
           after.stops - before.stops, after.objectsAlive);
  check(after.stops > before.stops && after.objectsAlive == 0 && records == seen, line);
  resetCounters(640, 480);
  check(OpenFaceCap(0, 0, OUTPUT_WIDTH) == VISTREL_OPEN_STARTED, "the next open after it works");
  waitFor(&withFace, 1, 15000);
  Close();
  check(withFace > 0, "and tracks the face");
}

/* The host's thread in the multithreaded apartment, in an apartment-threaded one, or in none:
 * the camera opens, tracks and closes all the same and leaves the host's apartment as it was.
 * A thread without COM of its own has the camera's while its camera runs, and none after Close. */
static void checkHostApartments(void) {
  static const struct {
    const char* name;
    int own; /* the host enters an apartment of its own first */
    DWORD model;
    HRESULT whileRunning, afterClose;
  } kinds[] = {
      {"multithreaded", 1, COINIT_MULTITHREADED, S_FALSE, S_FALSE},
      {"apartment-threaded", 1, COINIT_APARTMENTTHREADED, RPC_E_CHANGED_MODE, RPC_E_CHANGED_MODE},
      {"no", 0, 0, RPC_E_CHANGED_MODE, S_OK},
  };
  for (int i = 0; i < 3; ++i) {
    const HRESULT host = kinds[i].own ? CoInitializeEx(NULL, kinds[i].model) : S_OK;
    resetCounters(640, 480);
    const int opened = OpenFaceCap(0, 0, OUTPUT_WIDTH);
    waitFor(&withFace, 1, 15000);
    const HRESULT whileRunning = enterMultithreaded();
    Close();
    const HRESULT afterClose = enterMultithreaded();
    if (kinds[i].own && SUCCEEDED(host)) CoUninitialize();
    char line[256];
    snprintf(line, sizeof line,
             "host thread in %s COM apartment (0x%08lx): opens (%d), tracks (%ld records with a "
             "face), CoInitializeEx(MTA) gives 0x%08lx while running, 0x%08lx after Close",
             kinds[i].name, (unsigned long)host, opened, withFace, (unsigned long)whileRunning,
             (unsigned long)afterClose);
    check(host == S_OK && opened == VISTREL_OPEN_STARTED && withFace > 0 &&
              whileRunning == kinds[i].whileRunning && afterClose == kinds[i].afterClose,
          line);
  }
}

int main(int argc, char** argv) {
  setvbuf(stdout, NULL, _IONBF, 0);
  /* The DLL, linked in, was loaded on this thread before main: it left its COM alone. */
  char comLine[128];
  check(hasNoApartment("the thread that loaded the DLL", comLine, sizeof comLine), comLine);
  readReferences(argc > 1 ? argv[1] : NULL);
  getReport = loadReports();
  check(getReport != NULL, "the virtual cameras' DLL is registered and reports");
  if (!getReport) return failures;
  checkCameraList();
  Init("");
  SetFaceImgDataCallBackFunc(onImage);
  SetFaceOpenDataCallBackFunc(onFaceData);
  SetFaceStateCallBackFunc(onFaceState);
  const char* part = argc > 2 ? argv[2] : "all"; /* one part alone, when looking into it */
  if (strcmp(part, "all") == 0 || strcmp(part, "modes") == 0) {
    for (int mode = 0; mode < 6; ++mode) checkMode(0, VIRTUAL_CAMERA_YUY2_FIRST, mode);
    for (int mode = 0; mode < 6; ++mode) checkMode(1, VIRTUAL_CAMERA_RGB24_FIRST, mode);
    check(reportOf(VIRTUAL_CAMERA_LOST).filtersCreated == 0,
          "cameras 0 and 1 opened their own filters, not the third one");
  }
  if (strcmp(part, "all") == 0 || strcmp(part, "lost") == 0) checkLostDevice();
  if (strcmp(part, "all") == 0 || strcmp(part, "callback") == 0) checkCloseFromCallback();
  if (strcmp(part, "all") == 0 || strcmp(part, "apartments") == 0) checkHostApartments();
  if (strcmp(part, "exit") == 0) {
    /* Not part of "all": the process returns from main with the session running, and must end
     * all the same (tests/sample_camera/check_exit.sh times it). */
    resetCounters(640, 480);
    check(OpenFaceCap(0, 0, OUTPUT_WIDTH) == VISTREL_OPEN_STARTED &&
              (waitFor(&images, 3, 15000), images >= 3),
          "camera 0 runs as the process ends");
    printf("# ending\n");
  }
  printf("# %d failed\n", failures);
  return failures;
}
