# Windows test programs, cross-built with the DLL and run under wine by scripts/windows-test.sh.
# Included from tests/windows/CMakeLists.txt, or at the end of the top-level directory by
# cmake/WindowsPlatform.cmake when the other tests are not built.
include_guard(GLOBAL)
set(windows_tests_dir ${CMAKE_CURRENT_LIST_DIR})

# GoogleTest from Debian's own source copy (libgtest-dev), built with the cross compiler.
set(VISTREL_GTEST_SOURCE_DIR "/usr/src/googletest/googletest" CACHE PATH
    "GoogleTest sources to cross-build for the wine tests")
add_library(vistrel_wine_gtest STATIC ${VISTREL_GTEST_SOURCE_DIR}/src/gtest-all.cc
                                      ${VISTREL_GTEST_SOURCE_DIR}/src/gtest_main.cc)
target_include_directories(vistrel_wine_gtest SYSTEM PUBLIC ${VISTREL_GTEST_SOURCE_DIR}/include
                           PRIVATE ${VISTREL_GTEST_SOURCE_DIR})
target_link_libraries(vistrel_wine_gtest PUBLIC Threads::Threads)

# A host as Windows applications are written: C, the DLL loaded at run time.
add_executable(windows_exports_host ${windows_tests_dir}/exports_host.c)
target_include_directories(windows_exports_host PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(windows_exports_host PRIVATE vistrel_version ole32)
add_dependencies(windows_exports_host vistrel)

# The DirectShow adapters against wine's DirectShow, without the rest of the library; the camera
# list code is compiled in to follow friendly names all the way into the document.
add_executable(test_directshow ${windows_tests_dir}/test_directshow.cpp
               ${PROJECT_SOURCE_DIR}/camera/camera_list.cpp
               ${PROJECT_SOURCE_DIR}/camera/directshow/com_apartment.cpp
               ${PROJECT_SOURCE_DIR}/camera/video_format.cpp)
target_include_directories(test_directshow PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(test_directshow PRIVATE vistrel_camera_directshow vistrel_jsoncpp
                                              vistrel_wine_gtest)

# The tracking step linked statically with the library's internals, checked against the Linux
# build's points on the sample clip.
add_executable(test_windows_tracking ${windows_tests_dir}/test_windows_tracking.cpp
               ${PROJECT_SOURCE_DIR}/tools/sample/sample_clip.cpp
               ${PROJECT_SOURCE_DIR}/tools/sample/portrait.cpp
               ${PROJECT_SOURCE_DIR}/tools/track/tracking_run.cpp
               ${PROJECT_SOURCE_DIR}/tools/track/track_output.cpp
               ${PROJECT_SOURCE_DIR}/tools/track/face_state_output.cpp)
target_include_directories(test_windows_tracking PRIVATE ${PROJECT_SOURCE_DIR}
                           ${PROJECT_SOURCE_DIR}/tools)
target_link_libraries(test_windows_tracking PRIVATE vistrel_internal vistrel_jsoncpp
                                                    vistrel_wine_gtest)

# The virtual camera: a DirectShow capture source of our own, which scripts/windows-test.sh
# registers in a wine prefix of its own. It plays the sample clip, so it links the sample camera.
add_library(vistrel_virtual_camera SHARED
            ${windows_tests_dir}/virtual_camera/catalogue.cpp
            ${windows_tests_dir}/virtual_camera/capture_filter.cpp
            ${windows_tests_dir}/virtual_camera/capture_pin.cpp
            ${windows_tests_dir}/virtual_camera/module.cpp
            ${windows_tests_dir}/virtual_camera/virtual_camera.def)
set_target_properties(vistrel_virtual_camera PROPERTIES PREFIX "")
target_include_directories(vistrel_virtual_camera PRIVATE ${windows_tests_dir} ${PROJECT_SOURCE_DIR})
target_link_libraries(vistrel_virtual_camera PRIVATE vistrel_camera_sample strmiids ole32 oleaut32
                                                     uuid)

# The virtual cameras seen from a C host linked with the DLL's import library, as the zip's
# example host is.
add_executable(windows_camera_host ${windows_tests_dir}/camera_host.c)
target_include_directories(windows_camera_host PRIVATE ${windows_tests_dir}
                                                       ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(windows_camera_host PRIVATE vistrel ole32 advapi32)
set_target_properties(windows_camera_host PROPERTIES C_STANDARD 11)

# The host whose process ends with a session running (the sample camera's, tests/sample_camera).
add_executable(windows_exit_host ${PROJECT_SOURCE_DIR}/tests/sample_camera/exit_host.c)
target_include_directories(windows_exit_host PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(windows_exit_host PRIVATE vistrel)
set_target_properties(windows_exit_host PROPERTIES C_STANDARD 11)
