# Third-party packages. On Linux they come from Debian (scripts/install-deps.sh); the Windows
# cross-build finds its own static builds through the toolchain file's root path.
find_package(OpenCV REQUIRED COMPONENTS core imgproc)
find_package(OpenCV QUIET COMPONENTS core imgproc imgcodecs videoio)
find_package(PkgConfig)
if(PkgConfig_FOUND AND NOT WIN32)
  pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
  add_library(vistrel_jsoncpp INTERFACE)
  target_link_libraries(vistrel_jsoncpp INTERFACE PkgConfig::JSONCPP)
else()
  find_package(jsoncpp CONFIG REQUIRED)
  add_library(vistrel_jsoncpp INTERFACE)
  if(TARGET jsoncpp_static)
    target_link_libraries(vistrel_jsoncpp INTERFACE jsoncpp_static)
  else()
    target_link_libraries(vistrel_jsoncpp INTERFACE JsonCpp::JsonCpp)
  endif()
endif()

# The inference engine (ONNX Runtime kit, see scripts/fetch-onnxruntime.sh).
include(OnnxRuntime OPTIONAL)
