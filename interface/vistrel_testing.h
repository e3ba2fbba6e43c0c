/*
 * Internal hooks for the library's own tests and tools: they put a simulated camera behind the
 * library's session. They are part of the static library only; the shared library exports just
 * the functions of vistrel/vistrel.h. Each returns 0 when the camera is in place, and -1 when it
 * is not: while a session runs or is still ending (the call is refused then), or when the
 * camera could not be made. On -1 the previous camera stays.
 */
#ifndef VISTREL_TESTING_H
#define VISTREL_TESTING_H

#ifdef __cplusplus
extern "C" {
#endif

/* One camera called `name` (UTF-8) showing a moving test picture of width x height at fps. */
int vtTestUseSimulatedCamera(const char* name, int width, int height, int fps);

/* One camera streaming `frameCount` frames of width x height BGR pixels (top-down rows, no
 * padding, one frame after another in `bgr`) at fps, in a loop when `loop` is non-zero. */
int vtTestUseSimulatedFrames(const char* name, const unsigned char* bgr, int width, int height,
                             int frameCount, int fps, int loop);

/* Gives the next frame as BGR pixels (top-down rows, no padding) of *width x *height, valid
 * until the next call, or null when there is none: the stream then ends. Called on the camera's
 * streaming thread with the context it was installed with. */
typedef const unsigned char* (*VtTestFrameReader)(void* context, int* width, int* height);

/* One camera offering width x height at fps whose frames come from `read`, one call a frame,
 * each scaled to width x height. */
int vtTestUseFrameReader(const char* name, int width, int height, int fps, VtTestFrameReader read,
                         void* context);

/* A capture framework without any video input device. */
int vtTestUseNoCamera(void);

/* Back to the platform's own capture framework. */
int vtTestUsePlatformCamera(void);

#ifdef __cplusplus
}
#endif

#endif
