/* A minimal vistrel host: the head's pose and the blinks, from the face-state callback.
 * Build: cc host.c $(pkg-config --cflags --libs vistrel) -o host
 * Run:   VISTREL_CAMERA=sample ./host     (the built-in sample camera; Enter ends it) */
#include <stdio.h>
#include <vistrel/vistrel.h>

static void onFaceState(const VistrelFaceState* s) {
  if (!s->hasFace) return;
  printf("yaw %6.1f  pitch %6.1f  roll %6.1f  blink %.2f %.2f\n", s->yaw, s->pitch, s->roll,
         s->blendshapes[VISTREL_BLENDSHAPE_EYE_BLINK_LEFT],
         s->blendshapes[VISTREL_BLENDSHAPE_EYE_BLINK_RIGHT]);
}

int main(void) {
  if (GetCamerasCount() <= 0) {
    fprintf(stderr, "no camera (VISTREL_CAMERA=sample gives the built-in one)\n");
    return 1;
  }
  Init(NULL);
  SetFaceStateCallBackFunc(onFaceState);
  if (OpenFaceCap(0, 0, 640) != VISTREL_OPEN_STARTED) return 1;
  getchar(); /* track until Enter */
  Close();
  return 0;
}
