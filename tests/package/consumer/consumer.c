/* Uses the installed headers and library: prints the version the headers name and the one the
 * library reports, then counts and lists the cameras (with VISTREL_CAMERA=sample, the built-in
 * sample camera). */
#include <stdio.h>

#include <vistrel/version.h>
#include <vistrel/vistrel.h>

int main(void) {
  char list[256];
  int length = (int)sizeof list;
  int listed;
  printf("version %s (%d.%d.%d)\n", VISTREL_VERSION, VISTREL_VERSION_MAJOR, VISTREL_VERSION_MINOR,
         VISTREL_VERSION_PATCH);
  printf("library %s\n", VistrelVersion());
  printf("record %u bytes\n", (unsigned)sizeof(FaceOpenData));
  printf("cameras %d\n", GetCamerasCount());
  listed = GetCameras(list, &length);
  if (listed < 0) return 1;
  printf("list %d %.*s", listed, length, list);
  return 0;
}
