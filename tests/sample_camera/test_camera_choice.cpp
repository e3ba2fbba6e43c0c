// VISTREL_CAMERA as the library reads it while loading, replayed on the library's own session.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "interface/camera_choice.h"
#include "interface/library.h"
#include "interface/vistrel_testing.h"
#include "vistrel/vistrel.h"

namespace vistrel {

namespace {

struct Case {
  const char* value;  // nullptr: unset
  int cameras;        // GetCamerasCount afterwards, starting from a framework without devices
};

TEST(CameraChoice, OnlySampleSelectsTheSampleCamera) {
  for (const Case& c : {Case{"sample", 1}, Case{nullptr, -1}, Case{"", -1}, Case{"webcam", -1},
                        Case{"Sample", -1}, Case{"sample ", -1}}) {
    SCOPED_TRACE(c.value != nullptr ? std::string("VISTREL_CAMERA=\"") + c.value + "\"" : "unset");
    vtTestUseNoCamera();
    if (c.value != nullptr) {
      setenv("VISTREL_CAMERA", c.value, 1);
    } else {
      unsetenv("VISTREL_CAMERA");
    }
    chooseCameraFromEnvironment(librarySession());
    EXPECT_EQ(GetCamerasCount(), c.cameras);
  }
  unsetenv("VISTREL_CAMERA");
  vtTestUsePlatformCamera();
}

}  // namespace

}  // namespace vistrel
