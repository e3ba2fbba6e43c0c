/* A host in plain C: drives one session over a simulated camera and checks what arrives. */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 199309L /* nanosleep */
#endif
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "interface/vistrel_testing.h"
#include "vistrel/vistrel.h"

/* Written on the library's threads, read on the main thread. */
static atomic_int images = 0;
static atomic_int records = 0;
static atomic_int badImages = 0;
static atomic_int states = 0;
static atomic_int badStates = 0;

static void onImage(const unsigned char* image, int width, int height, int channels) {
  if (image == NULL || width != 320 || height != 240 || channels != 3)
    atomic_fetch_add(&badImages, 1);
  atomic_fetch_add(&images, 1);
}

static void onFaceData(const FaceOpenData* data) {
  if (data != NULL) atomic_fetch_add(&records, 1);
}

/* The moving test picture shows no face: every state is a header and zeros. */
static void onFaceState(const VistrelFaceState* state) {
  const unsigned char* bytes = (const unsigned char*)state;
  size_t i;
  int zero = 1;
  for (i = offsetof(VistrelFaceState, rotation); i < sizeof(VistrelFaceState); ++i)
    zero = zero && bytes[i] == 0;
  if (state == NULL || state->size != sizeof(VistrelFaceState) ||
      state->version != VISTREL_FACE_STATE_VERSION || state->hasFace != 0 || !zero)
    atomic_fetch_add(&badStates, 1);
  atomic_fetch_add(&states, 1);
}

static void sleepMs(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

static int checks = 0;

/* The record as a C compiler lays it out: version 1's fields where they always were, version 2's
 * appended, and the coefficient names in their index order. */
static int recordLayoutHolds(void) {
  static const char* const names[] = VISTREL_ARKIT_NAMES;
  return sizeof(VistrelFaceState) == 400 && offsetof(VistrelFaceState, captureTime) == 16 &&
         offsetof(VistrelFaceState, blendshapes) == 68 &&
         offsetof(VistrelFaceState, rightEyePitch) == 180 &&
         offsetof(VistrelFaceState, calibration) == 184 &&
         offsetof(VistrelFaceState, arkit) == 188 &&
         sizeof names / sizeof names[0] == VISTREL_ARKIT_COUNT && VISTREL_ARKIT_COUNT == 52 &&
         strcmp(names[VISTREL_ARKIT_EYE_SQUINT_LEFT], "eyeSquintLeft") == 0 &&
         strcmp(names[VISTREL_ARKIT_JAW_OPEN], "jawOpen") == 0 &&
         strcmp(names[VISTREL_ARKIT_MOUTH_SMILE_RIGHT], "mouthSmileRight") == 0 &&
         strcmp(names[VISTREL_ARKIT_TONGUE_OUT], "tongueOut") == 0 &&
         VISTREL_ARKIT_TONGUE_OUT == 51;
}

static int check(int ok, const char* what) {
  checks = checks + 1;
  printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  return ok ? 0 : 1;
}

int main(void) {
  int failures = 0;
  int waited;
  char list[256];
  int length = (int)sizeof list;

  failures += check(recordLayoutHolds(), "face-state record version 2 laid out as documented");
  failures +=
      check(CalibrateFaceState() == VISTREL_CALIBRATE_NO_SESSION, "calibration needs a session");
  vtTestUseSimulatedCamera("C host camera", 640, 480, 30);
  failures += check(GetCamerasCount() == 1, "one camera counted");
  failures += check(GetCameras(list, &length) == 1 && length > 0 && list[length - 1] == '\n',
                    "camera list written");
  failures += check(OpenFaceCap(0, 0, 320) == VISTREL_OPEN_NOT_INITIALISED, "open needs Init");
  Init("");
  SetFaceImgDataCallBackFunc(onImage);
  SetFaceOpenDataCallBackFunc(onFaceData);
  SetFaceStateCallBackFunc(onFaceState);
  failures += check(OpenFaceCap(0, 0, 320) == VISTREL_OPEN_STARTED, "session started");
  for (waited = 0; waited < 10000 && (images < 5 || records < 5 || states < 5); waited += 10)
    sleepMs(10);
  Close();
  failures += check(images >= 5, "images received");
  failures += check(badImages == 0, "images are 320 x 240 RGB");
  failures += check(records >= 5, "face-data records received");
  failures += check(states >= 5, "face-state records received");
  failures += check(badStates == 0, "face states of 400 bytes, version 2, no face, zeros");
  printf("%d passed, %d failed\n", checks - failures, failures);
  return failures == 0 ? 0 : 1;
}
