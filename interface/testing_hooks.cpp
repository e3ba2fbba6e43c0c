#include "interface/vistrel_testing.h"

#include <exception>
#include <vector>

#include "camera/simulated/simulated_camera.h"
#include "interface/library.h"

namespace {

using vtcamera::simulated::SimulatedBackend;

void install(std::shared_ptr<vtcamera::CaptureBackend> backend) noexcept {
  try {
    librarySession().camera().useBackend(std::move(backend));
  } catch (const std::exception&) {
    // An allocation failure leaves the previous backend in place.
  }
}

}  // namespace

extern "C" void vtTestUseSimulatedCamera(const char* name, int width, int height, int fps) {
  try {
    auto backend = std::make_shared<SimulatedBackend>();
    vtcamera::simulated::SimulatedDevice device;
    device.name = name != nullptr ? name : "";
    device.formats = {{width, height, "YUY2", fps > 0 ? fps : 30}};
    device.frames = vtcamera::simulated::movingPicture();
    backend->addDevice(std::move(device));
    install(backend);
  } catch (const std::exception&) {
  }
}

extern "C" void vtTestUseSimulatedFrames(const char* name, const unsigned char* bgr, int width,
                                         int height, int frameCount, int fps, int loop) {
  try {
    std::vector<cv::Mat> frames;
    const size_t frameBytes = static_cast<size_t>(width) * height * 3;
    for (int i = 0; i < frameCount; ++i) {
      cv::Mat view(height, width, CV_8UC3, const_cast<unsigned char*>(bgr + i * frameBytes));
      frames.push_back(view.clone());
    }
    install(vtcamera::simulated::makeSimulatedCamera(name != nullptr ? name : "", std::move(frames),
                                                     fps, loop != 0));
  } catch (const std::exception&) {
  }
}

extern "C" void vtTestUseNoCamera(void) {
  try {
    install(std::make_shared<SimulatedBackend>());  // no video input device at all
  } catch (const std::exception&) {
  }
}

extern "C" void vtTestUsePlatformCamera(void) {
  try {
    install(vtcamera::makePlatformBackend());
  } catch (const std::exception&) {
  }
}
