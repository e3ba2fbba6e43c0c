# Cross-compiling for 64-bit Windows with Debian's mingw-w64. The posix-threads flavour is the one
# with std::thread and std::mutex; the win32 flavour has neither.
#
# Third-party libraries are looked up only below the mingw-w64 sysroot and the prefix made by
# scripts/windows-deps.sh, given as VISTREL_WINDOWS_PREFIX (cache variable or environment).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_DLLTOOL x86_64-w64-mingw32-dlltool)

if(NOT VISTREL_WINDOWS_PREFIX AND DEFINED ENV{VISTREL_WINDOWS_PREFIX})
  set(VISTREL_WINDOWS_PREFIX "$ENV{VISTREL_WINDOWS_PREFIX}")
endif()
# try_compile projects re-read this file; hand them the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VISTREL_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${VISTREL_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
