/*
 * The first result of sessions on the sample camera, the reference the wine suite compares the
 * virtual DirectShow camera's sessions with. A session's first result is tracked without any
 * history, so for a given clip frame and size it is the same in every run, every build and at
 * either rate. Opens the given modes one after another in one process (default: 0 and 2, that
 * is 640 x 480 and 1280 x 720 at 30 frames a second) and prints one line per mode:
 * "first MODE FRAME HASFACE x0 y0 x1 y1 ...", FRAME being the clip frame (0).
 * Exits with the number of modes without a result.
 * Usage: VISTREL_CAMERA=sample first_results [MODE...]
 */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 199309L /* nanosleep */
#endif
#include <math.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

#include "../support/host_sleep.h"
#include "vistrel/vistrel.h"

#define CLIP_FRAMES 180

static atomic_int updatedRecords, updatedStates;
static FaceOpenData first;
static double firstCaptureTime;
static uint32_t firstSessionFrame;

static void onFaceData(const FaceOpenData* data) {
  if (data != NULL && data->updated && atomic_fetch_add(&updatedRecords, 1) == 0) first = *data;
}

static void onFaceState(const VistrelFaceState* state) {
  if (state != NULL && state->frame != 0 && atomic_fetch_add(&updatedStates, 1) == 0) {
    firstCaptureTime = state->captureTime;
    firstSessionFrame = state->frame;
  }
}

static const int rates[] = {30, 60, 30, 60};

static long clipFrame(int mode) {
  return lround(firstCaptureTime * rates[mode]) % CLIP_FRAMES;
}

/* The session's first frame (frame 1, tracked without history), on clip frame 0. */
static int onFirstFrames(int mode) {
  return firstSessionFrame == 1 && clipFrame(mode) == 0;
}

int main(int argc, char** argv) {
  int missing = 0;
  setvbuf(stdout, NULL, _IONBF, 0);
  Init("");
  SetFaceOpenDataCallBackFunc(onFaceData);
  SetFaceStateCallBackFunc(onFaceState);
  for (int arg = 1; arg < (argc > 1 ? argc : 3); ++arg) {
    const int mode = argc > 1 ? atoi(argv[arg]) : (arg == 1 ? 0 : 2);
    /* A session that missed clip frame 0 (a busy machine) is opened again, up to 8 times. */
    int attempt = 0;
    do {
      atomic_store(&updatedRecords, 0);
      atomic_store(&updatedStates, 0);
      if (OpenFaceCap(0, mode, 320) != VISTREL_OPEN_STARTED) break;
      for (int waited = 0; waited < 10000 && atomic_load(&updatedStates) == 0; waited += 10)
        sleepMs(10);
      Close();
    } while (atomic_load(&updatedStates) > 0 && !onFirstFrames(mode) && ++attempt < 8);
    if (atomic_load(&updatedStates) == 0 || atomic_load(&updatedRecords) == 0 ||
        !onFirstFrames(mode)) {
      printf("# mode %d gave no first result\n", mode);
      ++missing;
      continue;
    }
    printf("first %d %ld %d", mode, clipFrame(mode), (int)first.hasFace);
    for (int i = 0; i < VISTREL_POINT_COUNT; ++i)
      printf(" %.4f %.4f", first.points[i].x, first.points[i].y);
    printf("\n");
  }
  return missing;
}
