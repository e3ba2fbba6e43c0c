# vistrel_add_subdirectories(): adds every folder below the current one that has a
# CMakeLists.txt, so a component's tests, benches or tools need no line elsewhere.
function(vistrel_add_subdirectories)
  file(GLOB entries LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir ${entries})
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
