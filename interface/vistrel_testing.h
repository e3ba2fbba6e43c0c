/*
 * Internal hooks for the library's own tests and tools: they put a simulated camera behind the
 * library's session. They are part of the static library only; the shared library exports just
 * the functions of vistrel/vistrel.h. Call them while no session runs.
 */
#ifndef VISTREL_TESTING_H
#define VISTREL_TESTING_H

#ifdef __cplusplus
extern "C" {
#endif

/* One camera called `name` (UTF-8) showing a moving test picture of width x height at fps. */
void vtTestUseSimulatedCamera(const char* name, int width, int height, int fps);

/* One camera streaming `frameCount` frames of width x height BGR pixels (top-down rows, no
 * padding, one frame after another in `bgr`) at fps, in a loop when `loop` is non-zero. */
void vtTestUseSimulatedFrames(const char* name, const unsigned char* bgr, int width, int height,
                              int frameCount, int fps, int loop);

/* A capture framework without any video input device. */
void vtTestUseNoCamera(void);

/* Back to the platform's own capture framework. */
void vtTestUsePlatformCamera(void);

#ifdef __cplusplus
}
#endif

#endif
