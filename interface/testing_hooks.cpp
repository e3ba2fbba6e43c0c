#include "interface/vistrel_testing.h"

#include <exception>
#include <vector>

#include "camera/simulated/simulated_camera.h"
#include "interface/library.h"

// The hooks are C functions in the global namespace; all they call is the library's.
using namespace vistrel;

namespace {

using vistrel::camera::simulated::SimulatedBackend;

// Makes the backend and installs it; every failure, thrown or refused, becomes -1.
template <typename Make>
int install(Make make) noexcept {
  try {
    std::shared_ptr<vistrel::camera::CaptureBackend> backend = make();
    if (backend == nullptr) return -1;
    return librarySession().useCameraBackend(std::move(backend)) == vistrel::Status::ok ? 0 : -1;
  } catch (const std::exception&) {
    return -1;  // an allocation failure leaves the previous backend in place
  }
}

std::shared_ptr<SimulatedBackend> oneDevice(const char* name, int width, int height, int fps,
                                            vistrel::camera::simulated::FrameSource frames) {
  auto backend = std::make_shared<SimulatedBackend>();
  vistrel::camera::simulated::SimulatedDevice device;
  device.name = name != nullptr ? name : "";
  device.formats = {{width, height, "YUY2", fps > 0 ? fps : 30}};
  device.frames = std::move(frames);
  backend->addDevice(std::move(device));
  return backend;
}

}  // namespace

extern "C" int vtTestUseSimulatedCamera(const char* name, int width, int height, int fps) {
  return install([&] {
    return oneDevice(name, width, height, fps, vistrel::camera::simulated::movingPicture());
  });
}

extern "C" int vtTestUseSimulatedFrames(const char* name, const unsigned char* bgr, int width,
                                        int height, int frameCount, int fps, int loop) {
  return install([&] {
    std::vector<cv::Mat> frames;
    const size_t frameBytes = static_cast<size_t>(width) * height * 3;
    for (int i = 0; i < frameCount; ++i) {
      cv::Mat view(height, width, CV_8UC3, const_cast<unsigned char*>(bgr + i * frameBytes));
      frames.push_back(view.clone());
    }
    return vistrel::camera::simulated::makeSimulatedCamera(name != nullptr ? name : "",
                                                           std::move(frames), fps, loop != 0);
  });
}

extern "C" int vtTestUseFrameReader(const char* name, int width, int height, int fps,
                                    VtTestFrameReader read, void* context) {
  if (read == nullptr) return -1;
  return install([&] {
    return oneDevice(name, width, height, fps, [read, context](long) {
      int frameWidth = 0;
      int frameHeight = 0;
      const unsigned char* bgr = read(context, &frameWidth, &frameHeight);
      if (bgr == nullptr || frameWidth <= 0 || frameHeight <= 0) return cv::Mat();
      return cv::Mat(frameHeight, frameWidth, CV_8UC3, const_cast<unsigned char*>(bgr)).clone();
    });
  });
}

extern "C" int vtTestUseNoCamera(void) {
  return install([] { return std::make_shared<SimulatedBackend>(); });  // no device at all
}

extern "C" int vtTestUsePlatformCamera(void) {
  return install([] { return vistrel::camera::makePlatformBackend(); });
}
