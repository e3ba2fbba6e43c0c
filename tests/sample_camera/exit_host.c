/*
 * A host that ends its process while a session is still running, without Close: the process
 * must end all the same, however it ends. With VISTREL_CAMERA=sample it opens the sample camera,
 * waits for the first images, prints "# ending" and then ends in the way asked:
 *   return    returns from main (the C runtime's exit follows)
 *   exit      calls exit(0) from main
 *   callback  returns from main while a library thread is held inside the image callback
 *   thread    calls exit(0) from a thread of the host's own, not the one that opened the session
 *   inside    calls exit(0) from inside the image callback, on a library thread
 *   exitprocess (Windows) calls ExitProcess(0)
 * Prints "ok - ..." or "not ok - ..." for the session's start; exits with the number of failures.
 * tests/sample_camera/check_exit.sh times the end.
 * Usage: exit_host return|exit|callback|thread|inside|exitprocess
 */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 199309L /* nanosleep, in host_sleep.h */
#include <pthread.h>
#endif
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "../support/host_sleep.h" /* and windows.h */
#include "vistrel/vistrel.h"

#define OUTPUT_WIDTH 320
#define WANTED_IMAGES 3

static atomic_int images, holdInCallback, heldInCallback, exitInCallback;
static int failures = 0;

static void onImage(const unsigned char* image, int width, int height, int channels) {
  (void)image, (void)width, (void)height, (void)channels;
  atomic_fetch_add(&images, 1);
  if (atomic_load(&exitInCallback)) {
    printf("# ending\n");
    exit(failures);
  }
  if (!atomic_load(&holdInCallback)) return;
  /* A host callback that never returns: waits on something the ending process never gives. */
  atomic_store(&heldInCallback, 1);
  for (;;) sleepMs(100);
}

static void waitFor(atomic_int* counter, int target, int milliseconds) {
  for (int waited = 0; atomic_load(counter) < target && waited < milliseconds; waited += 10)
    sleepMs(10);
}

static void endFromThread(void) {
  printf("# ending\n");
  fflush(stdout);
  exit(failures);
}
#if defined(_WIN32)
static DWORD WINAPI endingThread(void* unused) {
  (void)unused;
  endFromThread();
  return 0;
}
#else
static void* endingThread(void* unused) {
  (void)unused;
  endFromThread();
  return NULL;
}
#endif

int main(int argc, char** argv) {
  setvbuf(stdout, NULL, _IONBF, 0);
  const char* how = argc > 1 ? argv[1] : "return";
  Init("");
  SetFaceImgDataCallBackFunc(onImage);
  const int opened = OpenFaceCap(0, 0, OUTPUT_WIDTH);
  waitFor(&images, WANTED_IMAGES, 20000);
  const int running = opened == VISTREL_OPEN_STARTED && atomic_load(&images) >= WANTED_IMAGES;
  printf("%s - the session runs as the process ends (OpenFaceCap %d, %d images)\n",
         running ? "ok" : "not ok", opened, atomic_load(&images));
  if (!running) ++failures;
  if (strcmp(how, "callback") == 0) {
    atomic_store(&holdInCallback, 1);
    waitFor(&heldInCallback, 1, 5000);
    printf("%s - a library thread is inside the image callback\n",
           atomic_load(&heldInCallback) ? "ok" : "not ok");
    if (!atomic_load(&heldInCallback)) ++failures;
  }
  if (strcmp(how, "inside") == 0) {
    atomic_store(&exitInCallback, 1);
    for (;;) sleepMs(100);
  }
  if (strcmp(how, "thread") == 0) {
#if defined(_WIN32)
    CloseHandle(CreateThread(NULL, 0, endingThread, NULL, 0, NULL));
#else
    pthread_t thread;
    pthread_create(&thread, NULL, endingThread, NULL);
#endif
    for (;;) sleepMs(100);
  }
  printf("# ending\n");
  if (strcmp(how, "exit") == 0) exit(failures);
#if defined(_WIN32)
  if (strcmp(how, "exitprocess") == 0) ExitProcess((UINT)failures);
#endif
  return failures;
}
