# vistrel/version.h with the project's version, generated into the build tree, and the target
# vistrel_version that puts it on the include path: `#include "vistrel/version.h"` then gives
# VISTREL_VERSION ("1.2.0") and its three numbers. The library and its static archive pass it on
# to everything that links them; the header is installed beside vistrel.h.
set(VISTREL_GENERATED_INCLUDE_DIR "${PROJECT_BINARY_DIR}/include")
configure_file("${CMAKE_CURRENT_LIST_DIR}/version.h.in"
               "${VISTREL_GENERATED_INCLUDE_DIR}/vistrel/version.h" @ONLY)
add_library(vistrel_version INTERFACE)
target_include_directories(vistrel_version INTERFACE "${VISTREL_GENERATED_INCLUDE_DIR}")
