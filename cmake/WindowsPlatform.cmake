# What the Windows (mingw-w64) build needs beyond the portable project: a self-contained DLL,
# static third-party libraries, an import library for ONNX Runtime and the tests that run under
# wine. scripts/windows-build.sh injects it with -DCMAKE_PROJECT_vistrel_INCLUDE; including it
# from the top-level CMakeLists (when WIN32) works the same.
include_guard(GLOBAL)

# No libstdc++/libgcc/winpthread DLLs beside vistrel.dll: the C++ runtime goes inside it. Only
# the dllexport functions of the header leave the DLL; nothing of the static libraries is auto-exported.
add_link_options(-static -static-libgcc -static-libstdc++)
string(APPEND CMAKE_SHARED_LINKER_FLAGS " -Wl,--exclude-all-symbols")
string(APPEND CMAKE_SHARED_LINKER_FLAGS_RELEASE " -s -Wl,--gc-sections")
add_compile_definitions(NOMINMAX)
# jsoncpp's FastWriter is deprecated but is the writer the camera list is defined by.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-deprecated-declarations>)

# GLEW and GLFW come as static libraries from scripts/windows-deps.sh.
set(GLEW_USE_STATIC_LIBS ON)
add_compile_definitions(GLEW_STATIC)

# The ONNX Runtime DLL of the kit has no import library for GNU ld. Make one from the names it
# exports, listed by objdump (gendef is not always installed).
function(vistrel_onnxruntime_import_library dll out_var)
  set(dir "${CMAKE_BINARY_DIR}/onnxruntime-import")
  set(def "${dir}/onnxruntime.def")
  set(implib "${dir}/libonnxruntime.dll.a")
  if(NOT EXISTS "${implib}" OR "${dll}" IS_NEWER_THAN "${implib}")
    find_program(VISTREL_MINGW_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
    find_program(VISTREL_MINGW_DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)
    execute_process(COMMAND "${VISTREL_MINGW_OBJDUMP}" -p "${dll}" OUTPUT_VARIABLE dump
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "objdump -p ${dll} failed")
    endif()
    # The export names follow the "[Ordinal/Name Pointer] Table" line as "[   0] Name".
    string(REGEX REPLACE ".*\\[Ordinal/Name Pointer\\] Table\n" "" names "${dump}")
    string(REGEX REPLACE "\n[ \t]*\n.*" "" names "${names}")
    string(REGEX MATCHALL "\\][ \t]+[A-Za-z_][A-Za-z0-9_@]*" names "${names}")
    list(TRANSFORM names REPLACE "^\\][ \t]+" "")
    if(NOT "OrtGetApiBase" IN_LIST names)
      message(FATAL_ERROR "${dll} does not export OrtGetApiBase")
    endif()
    list(JOIN names "\n" lines)
    file(MAKE_DIRECTORY "${dir}")
    file(WRITE "${def}" "LIBRARY onnxruntime.dll\nEXPORTS\n${lines}\n")
    execute_process(COMMAND "${VISTREL_MINGW_DLLTOOL}" -d "${def}" -D onnxruntime.dll -l "${implib}"
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "dlltool could not make ${implib}")
    endif()
  endif()
  set(${out_var} "${implib}" PARENT_SCOPE)
endfunction()

# Links are resolved when the build is generated, so the engine's target can still be given its
# import library at the end of the top-level directory.
function(vistrel_link_onnxruntime_through_import_library)
  if(NOT TARGET vistrel::onnxruntime)
    return()
  endif()
  get_target_property(dll vistrel::onnxruntime IMPORTED_LOCATION)
  get_target_property(implib vistrel::onnxruntime IMPORTED_IMPLIB)
  if(NOT implib MATCHES "\\.(lib|dll\\.a)$")
    vistrel_onnxruntime_import_library("${dll}" implib)
    set_target_properties(vistrel::onnxruntime PROPERTIES IMPORTED_IMPLIB "${implib}")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL
               vistrel_link_onnxruntime_through_import_library)

# The wine tests: added at the end of the top-level directory, when every target exists. With
# VISTREL_BUILD_TESTS the tests folder adds them itself.
option(VISTREL_BUILD_WINDOWS_TESTS "Build the Windows test programs that run under wine" ON)
if(VISTREL_BUILD_WINDOWS_TESTS AND NOT VISTREL_BUILD_TESTS)
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL include
                 "${CMAKE_SOURCE_DIR}/tests/windows/windows_tests.cmake")
endif()
