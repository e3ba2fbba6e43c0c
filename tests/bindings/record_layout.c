/* Prints the byte layout of the public records as the C compiler lays them out, one line per
 * record ("FaceOpenData size 1064") and per field ("FaceOpenData.points 4 840": offset, size).
 * The binding tests compare their own struct declarations with these lines. */
#include <stdio.h>

#include "vistrel/vistrel.h"

#define RECORD(type) printf("%s size %zu\n", #type, sizeof(type))
#define FIELD(type, field) \
  printf("%s.%s %zu %zu\n", #type, #field, offsetof(type, field), sizeof(((type*)0)->field))

int main(void) {
  RECORD(VistrelPoint);
  FIELD(VistrelPoint, x);
  FIELD(VistrelPoint, y);
  FIELD(VistrelPoint, z);

  RECORD(FaceOpenData);
  FIELD(FaceOpenData, hasFace);
  FIELD(FaceOpenData, points);
  FIELD(FaceOpenData, reserved);
  FIELD(FaceOpenData, imageWidth);
  FIELD(FaceOpenData, imageHeight);
  FIELD(FaceOpenData, updated);

  RECORD(VistrelFaceState);
  FIELD(VistrelFaceState, size);
  FIELD(VistrelFaceState, version);
  FIELD(VistrelFaceState, hasFace);
  FIELD(VistrelFaceState, frame);
  FIELD(VistrelFaceState, captureTime);
  FIELD(VistrelFaceState, rotation);
  FIELD(VistrelFaceState, yaw);
  FIELD(VistrelFaceState, pitch);
  FIELD(VistrelFaceState, roll);
  FIELD(VistrelFaceState, translation);
  FIELD(VistrelFaceState, fitError);
  FIELD(VistrelFaceState, blendshapes);
  FIELD(VistrelFaceState, leftEyeYaw);
  FIELD(VistrelFaceState, leftEyePitch);
  FIELD(VistrelFaceState, rightEyeYaw);
  FIELD(VistrelFaceState, rightEyePitch);
  FIELD(VistrelFaceState, calibration);
  FIELD(VistrelFaceState, arkit);
  return 0;
}
