/*
 * A host in plain C that knows only the public header and the shared library (libvistrel.so, or
 * vistrel.dll through its import library): with VISTREL_CAMERA=sample it tracks one loop of the
 * built-in sample camera and checks what arrives. Prints one "ok - ..." or "not ok - ..." line
 * per check and then the first tracked points with the clip frame they come from,
 * "first FRAME x0 y0 x1 y1 ...". The first result is tracked without any history, so for a given
 * clip frame it is the same in every run; which frame a session takes first, and which later
 * frames it has time for, depend on the timing of its threads. Given the output of another run
 * (e.g. the Linux build's) that started on the same clip frame, it also checks that its first
 * points lie within 0.5 px of that run's. Exits with the number of failures.
 * Usage: sample_host [OTHER_RUN_OUTPUT]
 */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 199309L /* clock_gettime, nanosleep */
#endif
#include <math.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <time.h>
#endif

#include "../support/host_sleep.h"
#include "vistrel/vistrel.h"

#define OUTPUT_WIDTH 320
#define OUTPUT_HEIGHT 240
/* Mode 0 plays the 180-frame clip at 30 frames a second: its 30 still frames are shown from
 * 5.0 s to 6.0 s after the start, then it starts again. */
#define RUN_SECONDS 6.3
#define STILL_FROM 5.2
#define STILL_UNTIL 5.95
#define POINT_TOLERANCE 0.5
#define CLIP_FRAMES 180
#define CLIP_RATE 30.0

static double now(void) {
#if defined(_WIN32)
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return (double)count.QuadPart / (double)frequency.QuadPart;
#else
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
#endif
}

/* Written by the library's threads while the session runs, read after Close has joined them. */
static double startTime;
static atomic_int images, badImages;
static int records, withFace, updatedRecords, badSizes, stillRecords, firstHasFace;
static double first[2 * VISTREL_POINT_COUNT];
/* Clip frame of the first result: the face-state record of the same result follows the first
 * updated FaceOpenData and carries its capture time (frame n of the sample camera at n / 30 s). */
static int firstFrame = -1, updatedStates;

static void onFaceState(const VistrelFaceState* state) {
  if (state == NULL || state->frame == 0 || ++updatedStates != 1) return;
  firstFrame = (int)lround(state->captureTime * CLIP_RATE) % CLIP_FRAMES;
}

static void onImage(const unsigned char* image, int width, int height, int channels) {
  if (image == NULL || width != OUTPUT_WIDTH || height != OUTPUT_HEIGHT || channels != 3)
    atomic_fetch_add(&badImages, 1);
  atomic_fetch_add(&images, 1);
}

static void onFaceData(const FaceOpenData* data) {
  const double t = now() - startTime;
  if (data == NULL) return;
  ++records;
  if (!data->updated) return; /* before the first result every field is zero */
  if (++updatedRecords == 1) {
    firstHasFace = data->hasFace;
    for (int i = 0; i < VISTREL_POINT_COUNT; ++i) {
      first[2 * i] = data->points[i].x;
      first[2 * i + 1] = data->points[i].y;
    }
  }
  if (data->imageWidth != 640 || data->imageHeight != 480) ++badSizes;
  if (!data->hasFace) return;
  ++withFace;
  if (t >= STILL_FROM && t <= STILL_UNTIL) ++stillRecords;
}

static int failures = 0;
static void check(int passed, const char* what) {
  printf("%s - %s\n", passed ? "ok" : "not ok", what);
  if (!passed) ++failures;
}

/* The "first" line of another run's output; 0 when there is none. */
static int readFirstPoints(const char* path, int* frame, double* points) {
  FILE* file = fopen(path, "r");
  char word[32];
  int found = 0;
  if (file == NULL) return 0;
  while (!found && fscanf(file, "%31s", word) == 1) {
    if (strcmp(word, "first") != 0) continue;
    found = fscanf(file, "%d", frame) == 1;
    for (int i = 0; found && i < 2 * VISTREL_POINT_COUNT; ++i)
      found = fscanf(file, "%lf", &points[i]) == 1;
  }
  fclose(file);
  return found;
}

/* A host that guards its data with one lock, which its record callback also takes, and holds it
 * around Close: Close must return, and the next OpenFaceCap must say the callback still runs. */
#if defined(_WIN32)
static CRITICAL_SECTION hostLock;
static void initHostLock(void) {
  InitializeCriticalSection(&hostLock);
}
static void lockHost(void) {
  EnterCriticalSection(&hostLock);
}
static void unlockHost(void) {
  LeaveCriticalSection(&hostLock);
}
#else
static pthread_mutex_t hostLock = PTHREAD_MUTEX_INITIALIZER;
static void initHostLock(void) {}
static void lockHost(void) {
  pthread_mutex_lock(&hostLock);
}
static void unlockHost(void) {
  pthread_mutex_unlock(&hostLock);
}
#endif
static atomic_int lockedRecords, waitingInCallback;

static void onLockedFaceData(const FaceOpenData* data) {
  (void)data;
  atomic_fetch_add(&waitingInCallback, 1);
  lockHost();
  atomic_fetch_add(&lockedRecords, 1);
  unlockHost();
  atomic_fetch_sub(&waitingInCallback, 1);
}

static void checkCloseUnderTheHostsLock(void) {
  char line[160];
  initHostLock();
  SetFaceImgDataCallBackFunc(NULL);
  SetFaceStateCallBackFunc(NULL);
  SetFaceOpenDataCallBackFunc(onLockedFaceData);
  check(OpenFaceCap(0, 0, OUTPUT_WIDTH) == VISTREL_OPEN_STARTED, "a session for the lock check");
  const double start = now();
  while (atomic_load(&lockedRecords) < 3 && now() - start < 10) sleepMs(5);
  lockHost();
  while (atomic_load(&waitingInCallback) == 0 && now() - start < 10) sleepMs(1);
  const double closing = now();
  Close();
  const double closed = now() - closing;
  const int reopened = OpenFaceCap(0, 0, OUTPUT_WIDTH);
  unlockHost();
  snprintf(line, sizeof line, "Close under a lock the callback waits for returns (%.2f s)", closed);
  check(closed < 1.0, line);
  snprintf(line, sizeof line, "OpenFaceCap meanwhile says the callback still runs (%d)", reopened);
  check(reopened == VISTREL_OPEN_STILL_ENDING, line);
  sleepMs(100);
  check(OpenFaceCap(0, 0, OUTPUT_WIDTH) == VISTREL_OPEN_STARTED, "and opens once it has returned");
  Close();
  SetFaceOpenDataCallBackFunc(NULL);
}

int main(int argc, char** argv) {
  static const char expectedList[] =
      "[{\"camera_index\":0,\"camera_name\":\"vistrel sample camera\"}]\n";
  char list[256];
  int length = (int)sizeof list;
  char line[160];
  setvbuf(stdout, NULL, _IONBF, 0);

  check(GetCamerasCount() == 1, "one camera with VISTREL_CAMERA=sample");
  check(GetCameras(list, &length) == 1 && length == (int)strlen(expectedList) &&
            memcmp(list, expectedList, (size_t)length) == 0,
        "the camera list names only the vistrel sample camera");
  Init("");
  SetFaceImgDataCallBackFunc(onImage);
  SetFaceOpenDataCallBackFunc(onFaceData);
  SetFaceStateCallBackFunc(onFaceState);
  startTime = now();
  check(OpenFaceCap(0, 0, OUTPUT_WIDTH) == VISTREL_OPEN_STARTED, "OpenFaceCap(0, mode 0, 320)");
  while (now() - startTime < RUN_SECONDS) sleepMs(20);
  Close();

  snprintf(line, sizeof line, "records arrive (%d in %.1f s)", records, RUN_SECONDS);
  check(records >= 100, line);
  snprintf(line, sizeof line, "updated records show a face (%d of %d)", withFace, updatedRecords);
  check(updatedRecords > 0 && withFace >= 0.9 * updatedRecords, line);
  check(updatedRecords > 0 && badSizes == 0, "records give the camera image's 640 x 480");
  snprintf(line, sizeof line, "images arrive %d pixels wide (%d, %d of another size)", OUTPUT_WIDTH,
           atomic_load(&images), atomic_load(&badImages));
  check(atomic_load(&images) >= 30 && atomic_load(&badImages) == 0, line);
  snprintf(line, sizeof line, "the face is followed through the still frames (%d records)",
           stillRecords);
  check(stillRecords >= 20, line);
  check(firstHasFace, "the first record with a result shows the face");
  checkCloseUnderTheHostsLock();
  if (!firstHasFace) return failures;

  check(firstFrame >= 0, "the first result's face state names its clip frame");
  printf("first %d", firstFrame);
  for (int i = 0; i < 2 * VISTREL_POINT_COUNT; ++i) printf(" %.4f", first[i]);
  printf("\n");

  if (argc > 1) {
    double other[2 * VISTREL_POINT_COUNT];
    double worst = 0;
    int otherFrame = -1;
    if (!readFirstPoints(argv[1], &otherFrame, other)) {
      check(0, "the other run's output has its first points");
      return failures;
    }
    if (otherFrame != firstFrame) {
      /* Not comparable: the two sessions started on different clip frames. */
      printf("skip - the other run started on clip frame %d, this one on %d\n", otherFrame,
             firstFrame);
      return failures;
    }
    for (int i = 0; i < 2 * VISTREL_POINT_COUNT; ++i) {
      const double difference = fabs(first[i] - other[i]);
      if (difference > worst) worst = difference;
    }
    snprintf(line, sizeof line,
             "first points within %.1f px of the other run's (largest difference %.4f px)",
             POINT_TOLERANCE, worst);
    check(worst <= POINT_TOLERANCE, line);
  }
  return failures;
}
