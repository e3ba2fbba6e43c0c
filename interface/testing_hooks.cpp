#include "interface/vistrel_testing.h"

#include <exception>
#include <vector>

#include "camera/simulated/simulated_framework.h"
#include "interface/library.h"

namespace {

using vtcamera::simulated::SimulatedFramework;

void install(std::shared_ptr<vtcamera::CaptureFramework> framework) noexcept {
  try {
    librarySession().camera().useFramework(std::move(framework));
  } catch (const std::exception&) {
    // An allocation failure leaves the previous framework in place.
  }
}

}  // namespace

extern "C" void vtTestUseSimulatedCamera(const char* name, int width, int height, int fps) {
  try {
    auto framework = std::make_shared<SimulatedFramework>();
    vtcamera::simulated::Device device;
    device.friendlyName = std::u16string();
    for (const char* c = name != nullptr ? name : ""; *c != '\0'; ++c) {
      device.friendlyName->push_back(static_cast<unsigned char>(*c));  // ASCII names
    }
    device.mediaTypes = {vtcamera::simulated::videoInfoType(
        vtcamera::fourccSubtype(0x32595559), width, height, 10000000 / (fps > 0 ? fps : 30))};
    device.frames = vtcamera::simulated::movingPicture();
    framework->addDevice(std::move(device));
    install(framework);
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
    install(std::make_shared<SimulatedFramework>());  // an empty video input category
  } catch (const std::exception&) {
  }
}

extern "C" void vtTestUsePlatformCamera(void) {
  try {
    install(vtcamera::makePlatformFramework());
  } catch (const std::exception&) {
  }
}
