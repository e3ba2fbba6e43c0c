# What `make install PREFIX=...` (cmake --install) puts under the prefix, beyond the library and
# header of interface/ and the ONNX Runtime of cmake/OnnxRuntime.cmake:
#   bin/vistrel-track, bin/vistrel-host      finding the library in ../lib
#   lib/cmake/vistrel/                       find_package(vistrel 1.2 CONFIG) -> vistrel::vistrel
#   lib/pkgconfig/vistrel.pc                 pkg-config --cflags --libs vistrel
# Every file is relocatable: it names no build path and not even the prefix, so a tree
# installed with `cmake --install --prefix` anywhere works where it lies.
include(CMakePackageConfigHelpers)

foreach(tool vistrel-track vistrel-host)
  if(TARGET ${tool})
    set_target_properties(${tool} PROPERTIES INSTALL_RPATH "\$ORIGIN/../lib")
    install(TARGETS ${tool} RUNTIME DESTINATION bin)
  endif()
endforeach()

if(NOT WIN32)
  set(package_dir lib/cmake/vistrel)
  install(EXPORT vistrelTargets NAMESPACE vistrel:: DESTINATION ${package_dir})
  configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/vistrelConfig.cmake.in"
                                "${PROJECT_BINARY_DIR}/package/vistrelConfig.cmake"
                                INSTALL_DESTINATION ${package_dir})
  # 1.x hosts build against any 1.y >= x: exports are only added and the records only grow.
  write_basic_package_version_file("${PROJECT_BINARY_DIR}/package/vistrelConfigVersion.cmake"
                                   VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES "${PROJECT_BINARY_DIR}/package/vistrelConfig.cmake"
                "${PROJECT_BINARY_DIR}/package/vistrelConfigVersion.cmake"
          DESTINATION ${package_dir})

  configure_file("${CMAKE_CURRENT_LIST_DIR}/vistrel.pc.in" "${PROJECT_BINARY_DIR}/package/vistrel.pc"
                 @ONLY)
  install(FILES "${PROJECT_BINARY_DIR}/package/vistrel.pc" DESTINATION lib/pkgconfig)
endif()
