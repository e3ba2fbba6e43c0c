/*
 * vistrel-host: a small host application in plain C that uses only <vistrel/vistrel.h>.
 *
 *   vistrel-host [--camera N] [--mode M] [--width W] [--seconds S]
 *
 * Prints the camera list, opens camera N in mode M with images W pixels wide, prints one line per
 * face-data record for S seconds and closes. Exits with status 1 when there is no camera.
 */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 199309L /* nanosleep */
#endif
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

static int intOption(int argc, char** argv, const char* name, int fallback) {
  int i;
  for (i = 1; i + 1 < argc; ++i) {
    if (strcmp(argv[i], name) == 0) return atoi(argv[i + 1]);
  }
  return fallback;
}

int main(int argc, char** argv) {
  const int camera = intOption(argc, argv, "--camera", 0);
  const int mode = intOption(argc, argv, "--mode", 0);
  const int width = intOption(argc, argv, "--width", 640);
  const int seconds = intOption(argc, argv, "--seconds", 5);
  char list[4096];
  int length = (int)sizeof list;
  int result;

  if (GetCamerasCount() <= 0) {
    printf("no camera found\n");
    return 1;
  }
  if (GetCameras(list, &length) >= 0) printf("cameras: %.*s", length, list);

  Init(NULL);
  SetFaceImgDataCallBackFunc(onImage);
  SetFaceOpenDataCallBackFunc(onFaceData);
  result = OpenFaceCap(camera, mode, width);
  if (result != VISTREL_OPEN_STARTED) {
    printf("OpenFaceCap(%d, %d, %d) failed with %d\n", camera, mode, width, result);
    return 1;
  }
  sleepMs((unsigned)(seconds > 0 ? seconds : 0) * 1000u);
  Close();
  fflush(stdout);
  printf("closed after %d images\n", atomic_load(&imagesSeen));
  return 0;
}
