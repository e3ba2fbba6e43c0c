# ONNX Runtime, the inference engine, from a kit with the official release layout:
#   <kit>/include/onnxruntime_cxx_api.h ...
#   <kit>/lib/libonnxruntime.so(.1)        Linux
#   <kit>/lib/onnxruntime.dll (and .lib)   Windows
# scripts/fetch-onnxruntime.sh puts one into the cache; VISTREL_ONNXRUNTIME_DIR names another
# (an unpacked official release works as it is).
#
# Provides the imported target vistrel::onnxruntime and copies the runtime next to the build's
# libraries and executables, which find it through RPATH $ORIGIN.

set(VISTREL_ONNXRUNTIME_DIR "${VISTREL_CACHE_DIR}/onnxruntime-1.29.0" CACHE PATH
    "ONNX Runtime kit (include/ and lib/); scripts/fetch-onnxruntime.sh creates the default one")

set(_ort_include "${VISTREL_ONNXRUNTIME_DIR}/include")
if(NOT EXISTS "${_ort_include}/onnxruntime_cxx_api.h")
  message(FATAL_ERROR
    "ONNX Runtime headers not found in ${_ort_include}.\n"
    "Run scripts/fetch-onnxruntime.sh (scripts/setup.sh does) to create the kit there, or pass "
    "-DVISTREL_ONNXRUNTIME_DIR=<dir> naming an unpacked ONNX Runtime release.")
endif()

if(WIN32)
  set(_ort_runtime "${VISTREL_ONNXRUNTIME_DIR}/lib/onnxruntime.dll")
  # An official release has an import library; GNU ld links against the DLL itself otherwise.
  set(_ort_link "${VISTREL_ONNXRUNTIME_DIR}/lib/onnxruntime.lib")
  if(NOT EXISTS "${_ort_link}")
    set(_ort_link "${_ort_runtime}")
  endif()
  set(_ort_runtime_files "${_ort_runtime}")
else()
  set(_ort_runtime "${VISTREL_ONNXRUNTIME_DIR}/lib/libonnxruntime.so")
  file(GLOB _ort_runtime_files "${VISTREL_ONNXRUNTIME_DIR}/lib/libonnxruntime.so*")
endif()
if(NOT EXISTS "${_ort_runtime}")
  message(FATAL_ERROR
    "ONNX Runtime library ${_ort_runtime} is missing.\n"
    "Run scripts/fetch-onnxruntime.sh, or point -DVISTREL_ONNXRUNTIME_DIR at a complete kit.")
endif()

# Copies beside the build's shared libraries and executables: the build then runs without
# LD_LIBRARY_PATH, exactly as an installed library finds the runtime next to itself.
foreach(_dest "${CMAKE_LIBRARY_OUTPUT_DIRECTORY}" "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  file(COPY ${_ort_runtime_files} DESTINATION "${_dest}" FOLLOW_SYMLINK_CHAIN)
endforeach()
# The copies a package or installer ships beside the library (DLLs live with executables).
if(WIN32)
  set(_ort_runtime_home "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
else()
  set(_ort_runtime_home "${CMAKE_LIBRARY_OUTPUT_DIRECTORY}")
endif()
set(VISTREL_ONNXRUNTIME_RUNTIME_FILES "")
foreach(_file ${_ort_runtime_files})
  get_filename_component(_name "${_file}" NAME)
  list(APPEND VISTREL_ONNXRUNTIME_RUNTIME_FILES "${_ort_runtime_home}/${_name}")
endforeach()

add_library(vistrel::onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(vistrel::onnxruntime PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${_ort_include}")
if(WIN32)
  set_target_properties(vistrel::onnxruntime PROPERTIES
    IMPORTED_LOCATION "${_ort_runtime_home}/onnxruntime.dll"
    IMPORTED_IMPLIB "${_ort_link}")
else()
  set_target_properties(vistrel::onnxruntime PROPERTIES
    IMPORTED_LOCATION "${_ort_runtime_home}/libonnxruntime.so"
    IMPORTED_SONAME "libonnxruntime.so.1")
endif()

# Shared libraries look beside themselves, executables in their own folder and in ../lib.
list(APPEND CMAKE_BUILD_RPATH "$ORIGIN" "$ORIGIN/../lib")
list(APPEND CMAKE_INSTALL_RPATH "$ORIGIN")

# The runtime is installed beside the library that needs it.
if(WIN32)
  install(FILES ${VISTREL_ONNXRUNTIME_RUNTIME_FILES} DESTINATION bin)
else()
  install(FILES ${VISTREL_ONNXRUNTIME_RUNTIME_FILES} DESTINATION lib)
endif()

unset(_ort_include)
unset(_ort_runtime)
unset(_ort_link)
unset(_ort_runtime_files)
unset(_ort_runtime_home)
