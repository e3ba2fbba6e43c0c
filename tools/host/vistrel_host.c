/*
 * vistrel-host: a small host application in plain C that uses only <vistrel/vistrel.h>.
 *
 *   vistrel-host [--camera N] [--mode M] [--width W] [--seconds S]
 *
 * Prints the camera list, opens camera N in mode M with images W pixels wide, prints one line per
 * face-data record for S seconds and closes. Exits with status 1 when there is no camera or it
 * did not open, 2 on a usage error (a mode or width out of range among them).
 */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 199309L /* nanosleep */
#endif
#include <limits.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
static void sleepMs(unsigned ms) {
  Sleep(ms);
}
#else
#include <time.h>
static void sleepMs(unsigned ms) {
  struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}
#endif

#include "common/command_line.h"
#include "vistrel/vistrel.h"

static atomic_int imagesSeen = 0; /* written on the processing thread */

static void onImage(const unsigned char* image, int width, int height, int channels) {
  (void)image;
  (void)width;
  (void)height;
  (void)channels;
  atomic_fetch_add(&imagesSeen, 1);
}

static void onFaceData(const FaceOpenData* data) {
  const VistrelPoint* nose = &data->points[VISTREL_CENTRE_POINT];
  const VistrelPoint* leftIris = &data->points[68];
  const VistrelPoint* rightIris = &data->points[69];
  printf("face=%d image=%dx%d updated=%d nose=(%.1f,%.1f) irises=(%.1f,%.1f) (%.1f,%.1f)\n",
         data->hasFace, data->imageWidth, data->imageHeight, data->updated, nose->x, nose->y,
         leftIris->x, leftIris->y, rightIris->x, rightIris->y);
}

static const char kSummary[] =
    "Lists the cameras, opens one and prints a line per face-data record, then closes.\n";
static const char kOptionText[] =
    "  --camera N          the camera's index in the list (default 0)\n"
    "  --mode M            the capture mode, 0 to 5 (default 0): 640x480, 1280x720 or\n"
    "                      1920x1080, each at 30 and 60 frames a second\n"
    "  --width W           the width of the processed images, 2 to 16384 (default 640)\n"
    "  --seconds S         how long the session runs (default 5)\n";
static const char kNotes[] =
    "Without a webcam, start it with VISTREL_CAMERA=sample in the environment: the library then\n"
    "offers its built-in sample camera (a moving portrait) as the only camera.\n"
    "Exit status: 0 done; 1 no camera, or the camera did not open (the message says why);\n"
    "2 a usage error.\n";

/* Says how to go on without a webcam; the library reads VISTREL_CAMERA when it loads. */
static void explainSampleCamera(const char* program) {
  const char* chosen = getenv("VISTREL_CAMERA");
  if (chosen != NULL && strcmp(chosen, "sample") == 0) {
    fprintf(stderr,
            "vistrel-host: VISTREL_CAMERA=sample is set, but this library offers no "
            "sample camera\n");
    return;
  }
#if defined(_WIN32)
  fprintf(stderr,
          "vistrel-host: without a webcam, use the library's built-in sample camera:\n"
          "  set VISTREL_CAMERA=sample\n"
          "  %s\n",
          program);
#else
  fprintf(stderr,
          "vistrel-host: without a webcam, use the library's built-in sample camera: "
          "VISTREL_CAMERA=sample %s\n",
          program);
#endif
}

/* What an OpenFaceCap result other than VISTREL_OPEN_STARTED means. */
static const char* openFailure(int result) {
  switch (result) {
    case VISTREL_OPEN_ALREADY_RUNNING:
      return "a session is already running";
    case VISTREL_OPEN_NOT_INITIALISED:
      return "the library is not initialised";
    case VISTREL_OPEN_BAD_CAMERA_INDEX:
      return "no camera has that index";
    case VISTREL_OPEN_BAD_ARGUMENT:
      return "the mode or width is out of range";
    case VISTREL_OPEN_THREAD_FAILED:
      return "the session's thread could not be started";
    case VISTREL_OPEN_CAMERA_FAILED:
      return "the camera failed to open";
    default:
      return "an unknown result";
  }
}

int main(int argc, char** argv) {
  int camera = 0;
  int mode = 0;
  int width = 640;
  int seconds = 5;
  const VistrelOption options[] = {
      {"--camera", VISTREL_OPTION_INTEGER, &camera, INT_MIN, INT_MAX},
      {"--mode", VISTREL_OPTION_INTEGER, &mode, 0, 5},
      {"--width", VISTREL_OPTION_INTEGER, &width, 2, 16384},
      {"--seconds", VISTREL_OPTION_INTEGER, &seconds, 0, 24 * 3600},
  };
  const VistrelCommand command = {
      .name = "vistrel-host",
      .synopsis = "[--camera N] [--mode M] [--width W] [--seconds S]",
      .summary = kSummary,
      .optionText = kOptionText,
      .notes = kNotes,
      .options = options,
      .optionCount = (int)(sizeof options / sizeof options[0]),
      .maxOperands = 0,
  };
  char list[4096];
  int length = (int)sizeof list;
  int result;
  const int parsed = vistrelParseCommandLine(&command, argc, argv, NULL, NULL);
  if (parsed != VISTREL_RUN) return parsed;

  if (GetCamerasCount() <= 0) {
    printf("no camera found\n");
    explainSampleCamera(argv[0]);
    return VISTREL_EXIT_FAILURE;
  }
  if (GetCameras(list, &length) >= 0) printf("cameras: %.*s", length, list);

  Init(NULL);
  SetFaceImgDataCallBackFunc(onImage);
  SetFaceOpenDataCallBackFunc(onFaceData);
  result = OpenFaceCap(camera, mode, width);
  if (result != VISTREL_OPEN_STARTED) {
    printf("OpenFaceCap(%d, %d, %d) failed with %d: %s\n", camera, mode, width, result,
           openFailure(result));
    return VISTREL_EXIT_FAILURE;
  }
  sleepMs((unsigned)seconds * 1000u);
  Close();
  fflush(stdout);
  printf("closed after %d images\n", atomic_load(&imagesSeen));
  return VISTREL_EXIT_OK;
}
