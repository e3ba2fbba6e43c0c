/*
 * vistrel: real-time face tracking from a webcam.
 *
 * A host loads the library (vistrel.dll on Windows, libvistrel.so on Linux) and drives it through
 * the functions below. Images arrive through FaceImgDataCallBack on the library's processing
 * thread; a FaceOpenData record arrives about every 16 ms through FaceOpenDataCallBack on its
 * output thread. No function throws or blocks for long; problems are reported through the result
 * codes documented here. The library prints nothing of its own unless the environment variable
 * VISTREL_LOG asks for it ("1" or "warning": errors and warnings on standard error; "error",
 * "info", "debug"), apart from four fixed lines on standard output: "image is empty ,please
 * check!" (an empty frame reached the detector), "wrong type of nms." (cannot happen with the
 * library's settings), "Unsupport picture size!" (a negative camera size) and "imgData is null!"
 * (a null image reached the preview).
 *
 * The camera functions (OpenFaceCap, Close, GetCameras, GetCamerasCount) share one camera: call
 * them from one thread at a time. The preview functions belong to the thread that created the
 * window. The callbacks may call Close; the session then ends after the callback returns.
 *
 * The library's version is VISTREL_VERSION in vistrel/version.h, installed beside this header.
 *
 * This header is plain C (C99 or later) and C++.
 */
#ifndef VISTREL_VISTREL_H
#define VISTREL_VISTREL_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(VISTREL_BUILDING_LIBRARY)
#define VISTREL_API __declspec(dllexport)
#else
#define VISTREL_API
#endif
#else
#define VISTREL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Number of points in a FaceOpenData record: 68 face points, then the left and right iris. */
#define VISTREL_POINT_COUNT 70
/* Index of the point that FaceOpenData centres on the image (the nose tip). */
#define VISTREL_CENTRE_POINT 30

/* OpenFaceCap results. */
#define VISTREL_OPEN_STARTED 0
#define VISTREL_OPEN_ALREADY_RUNNING 1
#define VISTREL_OPEN_NOT_INITIALISED 2
#define VISTREL_OPEN_BAD_CAMERA_INDEX 3
#define VISTREL_OPEN_CAMERA_FAILED (-1)
/* mode is not 0 to 5, or outputWidth is not 2 to 16384; nothing was opened. */
#define VISTREL_OPEN_BAD_ARGUMENT 4
/* The session's worker thread could not be started; the camera was closed again. */
#define VISTREL_OPEN_THREAD_FAILED 5

typedef struct VistrelPoint {
  float x;
  float y;
  float z;
} VistrelPoint;

/*
 * The face-data record, 1064 bytes, little-endian. Points are pixels of the processed image (the
 * camera image upright and mirrored), translated so that point 30 sits at the image centre;
 * z is the landmark network's depth. Every field is zero until the first result of a session
 * arrives; from then on `updated` is 1.
 */
typedef struct FaceOpenData {
  uint8_t hasFace; /* offset 0: 1 when the latest frame showed an accepted face */
  uint8_t padding0[3];
  VistrelPoint points[VISTREL_POINT_COUNT]; /* offset 4 */
  uint8_t reserved[208];                    /* offset 844: always zero */
  int32_t imageWidth;                       /* offset 1052 */
  int32_t imageHeight;                      /* offset 1056 */
  uint8_t updated;                          /* offset 1060 */
  uint8_t padding1[3];
} FaceOpenData;

#if defined(__cplusplus)
static_assert(sizeof(FaceOpenData) == 1064, "FaceOpenData is 1064 bytes");
static_assert(offsetof(FaceOpenData, hasFace) == 0, "hasFace at 0");
static_assert(offsetof(FaceOpenData, points) == 4, "points at 4");
static_assert(offsetof(FaceOpenData, reserved) == 844, "reserved at 844");
static_assert(offsetof(FaceOpenData, imageWidth) == 1052, "imageWidth at 1052");
static_assert(offsetof(FaceOpenData, imageHeight) == 1056, "imageHeight at 1056");
static_assert(offsetof(FaceOpenData, updated) == 1060, "updated at 1060");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(FaceOpenData) == 1064, "FaceOpenData is 1064 bytes");
_Static_assert(offsetof(FaceOpenData, hasFace) == 0, "hasFace at 0");
_Static_assert(offsetof(FaceOpenData, points) == 4, "points at 4");
_Static_assert(offsetof(FaceOpenData, reserved) == 844, "reserved at 844");
_Static_assert(offsetof(FaceOpenData, imageWidth) == 1052, "imageWidth at 1052");
_Static_assert(offsetof(FaceOpenData, imageHeight) == 1056, "imageHeight at 1056");
_Static_assert(offsetof(FaceOpenData, updated) == 1060, "updated at 1060");
#endif

/*
 * The face-state record: head pose, expression coefficients and gaze of the latest result,
 * derived from the landmark network's full mesh. It is versioned and only ever grows at its
 * end: `size` is the number of bytes the library filled, `version` VISTREL_FACE_STATE_VERSION
 * at the time of writing. A host compiled against an older header reads the fields it knows.
 *
 * Coordinates are those of the delivered (upright, mirrored) image seen as a view: x toward the
 * image's right, y up, z out of the image toward the viewer (right-handed, centimetres). The
 * camera sits at the origin looking down -z, so a face in front of it has a negative z.
 * `rotation` (x, y, z, w) turns the face's own axes (x toward the image's right, y up, z out of
 * the face, for a face looking straight into the camera) into the view axes; the identity is an
 * upright face looking straight into the camera. yaw, pitch and roll are the angles of
 * R = Ry(yaw) * Rx(pitch) * Rz(roll) about the view axes, in degrees; their signs are described
 * below the record.
 */
#define VISTREL_FACE_STATE_VERSION 2

/* Version 1's expression coefficients (`blendshapes`), each 0 to 1, a subset of ARKit's in its
 * order and under its names; Left and Right are the user's own sides. Version 2 adds the full
 * set in `arkit` below; the two agree where they overlap. */
#define VISTREL_BLENDSHAPE_EYE_BLINK_LEFT 0
#define VISTREL_BLENDSHAPE_EYE_LOOK_DOWN_LEFT 1
#define VISTREL_BLENDSHAPE_EYE_LOOK_IN_LEFT 2
#define VISTREL_BLENDSHAPE_EYE_LOOK_OUT_LEFT 3
#define VISTREL_BLENDSHAPE_EYE_LOOK_UP_LEFT 4
#define VISTREL_BLENDSHAPE_EYE_WIDE_LEFT 5
#define VISTREL_BLENDSHAPE_EYE_BLINK_RIGHT 6
#define VISTREL_BLENDSHAPE_EYE_LOOK_DOWN_RIGHT 7
#define VISTREL_BLENDSHAPE_EYE_LOOK_IN_RIGHT 8
#define VISTREL_BLENDSHAPE_EYE_LOOK_OUT_RIGHT 9
#define VISTREL_BLENDSHAPE_EYE_LOOK_UP_RIGHT 10
#define VISTREL_BLENDSHAPE_EYE_WIDE_RIGHT 11
#define VISTREL_BLENDSHAPE_JAW_OPEN 12
#define VISTREL_BLENDSHAPE_MOUTH_CLOSE 13
#define VISTREL_BLENDSHAPE_MOUTH_FUNNEL 14
#define VISTREL_BLENDSHAPE_MOUTH_PUCKER 15
#define VISTREL_BLENDSHAPE_MOUTH_SMILE_LEFT 16
#define VISTREL_BLENDSHAPE_MOUTH_SMILE_RIGHT 17
#define VISTREL_BLENDSHAPE_MOUTH_STRETCH_LEFT 18
#define VISTREL_BLENDSHAPE_MOUTH_STRETCH_RIGHT 19
#define VISTREL_BLENDSHAPE_BROW_DOWN_LEFT 20
#define VISTREL_BLENDSHAPE_BROW_DOWN_RIGHT 21
#define VISTREL_BLENDSHAPE_BROW_INNER_UP 22
#define VISTREL_BLENDSHAPE_BROW_OUTER_UP_LEFT 23
#define VISTREL_BLENDSHAPE_BROW_OUTER_UP_RIGHT 24
#define VISTREL_BLENDSHAPE_COUNT 25
/* The names in index order, as an initializer: static const char* names[] =
 * VISTREL_BLENDSHAPE_NAMES; */
#define VISTREL_BLENDSHAPE_NAMES                                                                 \
  {                                                                                              \
    "eyeBlinkLeft", "eyeLookDownLeft", "eyeLookInLeft", "eyeLookOutLeft", "eyeLookUpLeft",       \
        "eyeWideLeft", "eyeBlinkRight", "eyeLookDownRight", "eyeLookInRight", "eyeLookOutRight", \
        "eyeLookUpRight", "eyeWideRight", "jawOpen", "mouthClose", "mouthFunnel", "mouthPucker", \
        "mouthSmileLeft", "mouthSmileRight", "mouthStretchLeft", "mouthStretchRight",            \
        "browDownLeft", "browDownRight", "browInnerUp", "browOuterUpLeft", "browOuterUpRight"    \
  }

/* Version 2: where the user's neutral face stands (`calibration`). */
/* Coefficients are read against the built-in neutral prior only (a single photo, calibrate=manual
 * before CalibrateFaceState, or a face that never settled into its neutral band). */
#define VISTREL_CALIBRATION_PRIOR 0
/* This user's neutral is being learnt; values still come from the prior. */
#define VISTREL_CALIBRATION_CALIBRATING 1
/* Coefficients are read against this user's own neutral. */
#define VISTREL_CALIBRATION_CALIBRATED 2

/* Version 2: all 52 ARKit coefficients in Apple's order and under its names, each 0 to 1; Left
 * and Right are the user's own sides. How each is measured: docs/expressions.md. tongueOut is
 * not measured (always 0). */
#define VISTREL_ARKIT_EYE_BLINK_LEFT 0
#define VISTREL_ARKIT_EYE_LOOK_DOWN_LEFT 1
#define VISTREL_ARKIT_EYE_LOOK_IN_LEFT 2
#define VISTREL_ARKIT_EYE_LOOK_OUT_LEFT 3
#define VISTREL_ARKIT_EYE_LOOK_UP_LEFT 4
#define VISTREL_ARKIT_EYE_SQUINT_LEFT 5
#define VISTREL_ARKIT_EYE_WIDE_LEFT 6
#define VISTREL_ARKIT_EYE_BLINK_RIGHT 7
#define VISTREL_ARKIT_EYE_LOOK_DOWN_RIGHT 8
#define VISTREL_ARKIT_EYE_LOOK_IN_RIGHT 9
#define VISTREL_ARKIT_EYE_LOOK_OUT_RIGHT 10
#define VISTREL_ARKIT_EYE_LOOK_UP_RIGHT 11
#define VISTREL_ARKIT_EYE_SQUINT_RIGHT 12
#define VISTREL_ARKIT_EYE_WIDE_RIGHT 13
#define VISTREL_ARKIT_JAW_FORWARD 14
#define VISTREL_ARKIT_JAW_LEFT 15
#define VISTREL_ARKIT_JAW_RIGHT 16
#define VISTREL_ARKIT_JAW_OPEN 17
#define VISTREL_ARKIT_MOUTH_CLOSE 18
#define VISTREL_ARKIT_MOUTH_FUNNEL 19
#define VISTREL_ARKIT_MOUTH_PUCKER 20
#define VISTREL_ARKIT_MOUTH_LEFT 21
#define VISTREL_ARKIT_MOUTH_RIGHT 22
#define VISTREL_ARKIT_MOUTH_SMILE_LEFT 23
#define VISTREL_ARKIT_MOUTH_SMILE_RIGHT 24
#define VISTREL_ARKIT_MOUTH_FROWN_LEFT 25
#define VISTREL_ARKIT_MOUTH_FROWN_RIGHT 26
#define VISTREL_ARKIT_MOUTH_DIMPLE_LEFT 27
#define VISTREL_ARKIT_MOUTH_DIMPLE_RIGHT 28
#define VISTREL_ARKIT_MOUTH_STRETCH_LEFT 29
#define VISTREL_ARKIT_MOUTH_STRETCH_RIGHT 30
#define VISTREL_ARKIT_MOUTH_ROLL_LOWER 31
#define VISTREL_ARKIT_MOUTH_ROLL_UPPER 32
#define VISTREL_ARKIT_MOUTH_SHRUG_LOWER 33
#define VISTREL_ARKIT_MOUTH_SHRUG_UPPER 34
#define VISTREL_ARKIT_MOUTH_PRESS_LEFT 35
#define VISTREL_ARKIT_MOUTH_PRESS_RIGHT 36
#define VISTREL_ARKIT_MOUTH_LOWER_DOWN_LEFT 37
#define VISTREL_ARKIT_MOUTH_LOWER_DOWN_RIGHT 38
#define VISTREL_ARKIT_MOUTH_UPPER_UP_LEFT 39
#define VISTREL_ARKIT_MOUTH_UPPER_UP_RIGHT 40
#define VISTREL_ARKIT_BROW_DOWN_LEFT 41
#define VISTREL_ARKIT_BROW_DOWN_RIGHT 42
#define VISTREL_ARKIT_BROW_INNER_UP 43
#define VISTREL_ARKIT_BROW_OUTER_UP_LEFT 44
#define VISTREL_ARKIT_BROW_OUTER_UP_RIGHT 45
#define VISTREL_ARKIT_CHEEK_PUFF 46
#define VISTREL_ARKIT_CHEEK_SQUINT_LEFT 47
#define VISTREL_ARKIT_CHEEK_SQUINT_RIGHT 48
#define VISTREL_ARKIT_NOSE_SNEER_LEFT 49
#define VISTREL_ARKIT_NOSE_SNEER_RIGHT 50
#define VISTREL_ARKIT_TONGUE_OUT 51
#define VISTREL_ARKIT_COUNT 52
/* The names in index order, as an initializer: static const char* names[] =
 * VISTREL_ARKIT_NAMES; */
#define VISTREL_ARKIT_NAMES                                                                        \
  {                                                                                                \
    "eyeBlinkLeft", "eyeLookDownLeft", "eyeLookInLeft", "eyeLookOutLeft", "eyeLookUpLeft",         \
        "eyeSquintLeft", "eyeWideLeft", "eyeBlinkRight", "eyeLookDownRight", "eyeLookInRight",     \
        "eyeLookOutRight", "eyeLookUpRight", "eyeSquintRight", "eyeWideRight", "jawForward",       \
        "jawLeft", "jawRight", "jawOpen", "mouthClose", "mouthFunnel", "mouthPucker", "mouthLeft", \
        "mouthRight", "mouthSmileLeft", "mouthSmileRight", "mouthFrownLeft", "mouthFrownRight",    \
        "mouthDimpleLeft", "mouthDimpleRight", "mouthStretchLeft", "mouthStretchRight",            \
        "mouthRollLower", "mouthRollUpper", "mouthShrugLower", "mouthShrugUpper",                  \
        "mouthPressLeft", "mouthPressRight", "mouthLowerDownLeft", "mouthLowerDownRight",          \
        "mouthUpperUpLeft", "mouthUpperUpRight", "browDownLeft", "browDownRight", "browInnerUp",   \
        "browOuterUpLeft", "browOuterUpRight", "cheekPuff", "cheekSquintLeft", "cheekSquintRight", \
        "noseSneerLeft", "noseSneerRight", "tongueOut"                                             \
  }

typedef struct VistrelFaceState {
  uint32_t size;    /* offset 0: bytes filled by the library */
  uint32_t version; /* offset 4: VISTREL_FACE_STATE_VERSION */
  uint8_t hasFace;  /* offset 8: 1 when the latest frame showed an accepted face */
  uint8_t padding0[3];
  uint32_t frame;                              /* offset 12: session frame number, from 1 */
  double captureTime;                          /* offset 16: camera's time stamp, seconds */
  float rotation[4];                           /* offset 24: unit quaternion x, y, z, w */
  float yaw;                                   /* offset 40: degrees */
  float pitch;                                 /* offset 44: degrees */
  float roll;                                  /* offset 48: degrees */
  float translation[3];                        /* offset 52: face centre, centimetres */
  float fitError;                              /* offset 64: rms residual of the fit, cm */
  float blendshapes[VISTREL_BLENDSHAPE_COUNT]; /* offset 68 */
  float leftEyeYaw;                            /* offset 168: gaze, degrees */
  float leftEyePitch;                          /* offset 172 */
  float rightEyeYaw;                           /* offset 176 */
  float rightEyePitch;                         /* offset 180 */
  /* Version 2 from here on: 396 bytes of fields, 400 with the padding that captureTime's
   * 8-byte alignment puts at the end of the struct in C anyway (size says 400). */
  uint32_t calibration;             /* offset 184: one of VISTREL_CALIBRATION_* */
  float arkit[VISTREL_ARKIT_COUNT]; /* offset 188: VISTREL_ARKIT_* order, each 0 to 1 */
  uint8_t padding1[4];              /* offset 396: always zero */
} VistrelFaceState;

#if defined(__cplusplus)
static_assert(sizeof(VistrelFaceState) == 400, "VistrelFaceState version 2 is 400 bytes");
static_assert(offsetof(VistrelFaceState, size) == 0, "size at 0");
static_assert(offsetof(VistrelFaceState, version) == 4, "version at 4");
static_assert(offsetof(VistrelFaceState, hasFace) == 8, "hasFace at 8");
static_assert(offsetof(VistrelFaceState, captureTime) == 16, "captureTime at 16");
static_assert(offsetof(VistrelFaceState, frame) == 12, "frame at 12");
static_assert(offsetof(VistrelFaceState, rotation) == 24, "rotation at 24");
static_assert(offsetof(VistrelFaceState, translation) == 52, "translation at 52");
static_assert(offsetof(VistrelFaceState, fitError) == 64, "fitError at 64");
static_assert(offsetof(VistrelFaceState, blendshapes) == 68, "blendshapes at 68");
static_assert(offsetof(VistrelFaceState, leftEyeYaw) == 168, "leftEyeYaw at 168");
static_assert(offsetof(VistrelFaceState, rightEyePitch) == 180, "rightEyePitch at 180");
static_assert(offsetof(VistrelFaceState, calibration) == 184, "calibration at 184");
static_assert(offsetof(VistrelFaceState, arkit) == 188, "arkit at 188");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(VistrelFaceState) == 400, "VistrelFaceState version 2 is 400 bytes");
_Static_assert(offsetof(VistrelFaceState, size) == 0, "size at 0");
_Static_assert(offsetof(VistrelFaceState, version) == 4, "version at 4");
_Static_assert(offsetof(VistrelFaceState, hasFace) == 8, "hasFace at 8");
_Static_assert(offsetof(VistrelFaceState, captureTime) == 16, "captureTime at 16");
_Static_assert(offsetof(VistrelFaceState, frame) == 12, "frame at 12");
_Static_assert(offsetof(VistrelFaceState, rotation) == 24, "rotation at 24");
_Static_assert(offsetof(VistrelFaceState, translation) == 52, "translation at 52");
_Static_assert(offsetof(VistrelFaceState, fitError) == 64, "fitError at 64");
_Static_assert(offsetof(VistrelFaceState, blendshapes) == 68, "blendshapes at 68");
_Static_assert(offsetof(VistrelFaceState, leftEyeYaw) == 168, "leftEyeYaw at 168");
_Static_assert(offsetof(VistrelFaceState, rightEyePitch) == 180, "rightEyePitch at 180");
_Static_assert(offsetof(VistrelFaceState, calibration) == 184, "calibration at 184");
_Static_assert(offsetof(VistrelFaceState, arkit) == 188, "arkit at 188");
#endif

/*
 * Signs of the face state, as a host can check them in front of the camera on the delivered
 * image, which shows the user as a mirror does:
 *   yaw > 0    the nose moves toward the image's right: the user turns to their own right.
 *   pitch > 0  the nose moves down the image: the user looks down, chin toward the chest.
 *   roll > 0   the face turns counter-clockwise on screen: the user tilts the head toward their
 *              own left shoulder, and point 42 of FaceOpenData (inner corner of the eye on the
 *              image's right) is higher than point 39; the sign of the angle of the line from
 *              39 to 42 (the head roll the tracking step measures), and within about 2 degrees
 *              of it for turns up to 30 degrees.
 *   translation  where the centre of the head is (the canonical face's origin, about 7.6 cm
 *              behind the nose tip): x > 0 right of the image centre, y > 0 above it, z < 0 in
 *              front of the camera (-z is the distance). The camera is taken to be a pinhole
 *              with its axis through the image centre and a 63-degree vertical field of view;
 *              a wider real field of view makes the real distance smaller in proportion.
 *              A face high in the image that looks into the camera therefore has a positive
 *              pitch: it looks down toward the camera.
 *   fitError   weighted rms distance of the mesh from the fitted canonical face: a few
 *              millimetres to about 1.5 cm for real faces, depending on how far a face's
 *              proportions differ from the canonical one.
 *   leftEyeYaw, ...  each eye's gaze relative to the head, signs as the head's: yaw > 0 looks
 *              toward the image's right (the user's own right), pitch > 0 looks down.
 *   blendshapes, arkit  0 at the user's neutral face, 1 at a full expression. Until the
 *              user's neutral is known the values are read against a built-in neutral prior
 *              (the spread of real neutral faces), so single frames are meaningful; with
 *              calibrate=auto (the default) the neutral is learnt from the session's relaxed
 *              frames only (eyes open, mouth closed, brows within their spread), so a session
 *              that starts smiling keeps its smile; CalibrateFaceState takes the next second's
 *              face as the neutral whatever it shows. `calibration` says which applies.
 * With hasFace 0 every field after captureTime is 0, the quaternion too. Before the first
 * tracked frame of a session only size and version are set.
 */

/*
 * Receives every processed camera image: width x height pixels of `channels` (3) bytes, red,
 * green, blue, rows top to bottom without padding, upright and mirrored, with the face box drawn.
 * The buffer is reused for the next frame: copy what you keep during the call.
 */
typedef void (*FaceImgDataCallBack)(const unsigned char* image, int width, int height,
                                    int channels);

/* Receives the face-data record; the pointer stays valid and unchanged until the next call. */
typedef void (*FaceOpenDataCallBack)(const FaceOpenData* data);

/*
 * Loads both networks. Call once before OpenFaceCap; later calls do nothing. `text` may be null
 * or carry options as key=value pairs separated by spaces, commas or semicolons:
 *   detect=lost   low-CPU tracking: the face detector runs only when the face is lost, its
 *                 presence drops, or every 5th frame; otherwise the previous frame's points
 *                 place the face (about a third less CPU per frame)
 *   detect=every  the detector on every frame (the default)
 *   redetect=N    with detect=lost, the detector at least every N frames (1 to 1000)
 *   fps=N         at most N camera frames a second are tracked (1 to 240), the others left
 *                 out as they arrive, timed by the camera's own frame times; images come for
 *                 each tracked frame, records still about every 16 ms (each result repeated
 *                 until the next). fps=30 on a 60 fps camera tracks every second frame, for
 *                 about half of the tracking CPU; combines with detect=lost
 *   calibrate=auto    the face state learns the user's neutral from relaxed frames by itself
 *                     (the default)
 *   calibrate=manual  the face state reads against the built-in prior until the host calls
 *                     CalibrateFaceState
 * Any other text (a word, an unknown key, a bad value) is ignored as a whole: the defaults apply.
 */
VISTREL_API void Init(const char* text);

/*
 * Opens camera `cameraIndex` (as numbered by GetCameras) in one of six modes and starts tracking:
 *   mode 0: 640x480 @30, 1: 640x480 @60, 2: 1280x720 @30, 3: 1280x720 @60,
 *   4: 1920x1080 @30, 5: 1920x1080 @60.
 * Images reach the host `outputWidth` pixels wide, their height following the camera's aspect.
 * Returns one of the VISTREL_OPEN_* codes above. With VISTREL_CAMERA=sample (see GetCameras),
 * camera 0 is the built-in sample camera, which opens in every mode.
 */
VISTREL_API int OpenFaceCap(int cameraIndex, int mode, int outputWidth);

/*
 * Stops the running session, if any, and returns once its threads have ended (at least 50 ms).
 * Called from inside a callback it only asks the session to stop and returns at once; the
 * session then ends by itself, and a later OpenFaceCap waits for that end.
 */
VISTREL_API void Close(void);

/*
 * The built-in sample camera, for hosts developed and tested without a webcam: when the
 * environment variable VISTREL_CAMERA is "sample" as the library loads, the library's cameras
 * are exactly one, listed as
 *   [{"camera_index":0,"camera_name":"vistrel sample camera"}]\n
 * It plays a built-in clip of a moving portrait in a loop (6 seconds at 30 frames a second: 5 s
 * of turning, shifting and scaling, then 1 s still), scaled to the size of the mode opened and
 * paced at its rate, through the same capture path as a real camera's frames. The clip is
 * 640x480 (4:3): the 16:9 modes show it stretched. Without the variable (or with any other
 * value) the platform's cameras are used; the variable is read only while the library loads.
 * From a shell:  VISTREL_CAMERA=sample ./host      (Windows: set VISTREL_CAMERA=sample)
 */

/*
 * Writes the camera list, a compact ASCII JSON document such as
 *   [{"camera_index":0,"camera_name":"Front Camera"}]\n
 * (or "null\n" when no camera is usable) into `buffer`, without a terminating zero byte.
 *
 * `*length` is in and out. When it is positive on entry it is the size of `buffer` in bytes: a
 * document that does not fit is not written, `*length` receives the size it needs and the result
 * is -1. When it is zero or negative on entry, the buffer is taken to be large enough (allow six
 * bytes for each UTF-16 unit of a camera name, plus 50 per camera). On success `*length` receives
 * the document's length and the result is the number of cameras listed. Without any video input
 * device, or when the devices cannot be enumerated, the result is -1 and nothing is written.
 * Null pointers give -1 and nothing is written. Init is not needed.
 */
VISTREL_API int GetCameras(char* buffer, int* length);

/* Number of usable cameras, or -1 when there is no video input device at all. */
VISTREL_API int GetCamerasCount(void);

/* Installs (or, with null, removes) the image callback; may be called at any time. */
VISTREL_API void SetFaceImgDataCallBackFunc(FaceImgDataCallBack callback);

/* Installs (or, with null, removes) the face-data callback; may be called at any time. */
VISTREL_API void SetFaceOpenDataCallBackFunc(FaceOpenDataCallBack callback);

/* CalibrateFaceState results. */
#define VISTREL_CALIBRATE_OK 0
#define VISTREL_CALIBRATE_NO_SESSION 1

/*
 * Takes this user's neutral face anew, as an avatar application's "calibrate" button does: the
 * next second of frames with a face becomes the neutral, whatever expression it shows (look at
 * the camera with a relaxed face). Meanwhile the record's calibration is
 * VISTREL_CALIBRATION_CALIBRATING and the values are read against the prior. Returns
 * VISTREL_CALIBRATE_OK when calibration started, VISTREL_CALIBRATE_NO_SESSION when no session
 * is running (nothing changes). May be called from any thread, also from inside a callback.
 */
VISTREL_API int CalibrateFaceState(void);

/* Receives the face-state record; the pointer stays valid and unchanged until the next call. */
typedef void (*FaceStateCallBack)(const VistrelFaceState* state);

/*
 * Installs (or, with null, removes) the face-state callback; may be called at any time. It is
 * called on the output thread right after each FaceOpenData, with the same result.
 */
VISTREL_API void SetFaceStateCallBackFunc(FaceStateCallBack callback);

/*
 * Opens the preview window: borderless, always on top, black pixels see-through. Needs Init.
 * flipMode 1 shows the library's top-down images upright. With pollEvents the window processes
 * its own events in ImshowImg; otherwise the host's message loop on this thread does.
 * Returns true when a window is open (also when one already was). A width or height outside 1 to
 * the screen's size (at most 16384), or a position beyond +-16384, returns false and opens nothing.
 */
VISTREL_API bool CreateImgWindow(const char* title, int width, int height, int posX, int posY,
                                 int flipMode, bool pollEvents);

/* Shows the newest processed image in the preview window, or redraws the current one. */
VISTREL_API void ImshowImg(void);

/* Closes the preview window, if one is open. */
VISTREL_API void CloseImgWindow(void);

#ifdef __cplusplus
}
#endif

#endif /* VISTREL_VISTREL_H */
