#include "vmc/file_camera.h"

#include <memory>

#include "camera/simulated/simulated_camera.h"
#include "interface/library.h"
#include "track/frame_source.h"

namespace vistrel {

namespace {

constexpr int kFileFps = 30;

}  // namespace

bool FileCamera::install(const std::vector<std::string>& files, std::string& error,
                         int& frameCount) {
  FrameSource probe;
  cv::Mat first;
  if (!probe.openFiles(files, error)) return false;
  if (!probe.next(first) || first.empty()) {
    error = files.front() + ": no frame can be read";
    return false;
  }
  frameCount = probe.count();
  auto source = std::make_shared<FrameSource>();
  if (!source->openFiles(files, error)) return false;

  // The frames are read as the camera delivers them, one after another, so a long video is
  // never held in memory; each is scaled to the first one's size by the simulated camera.
  vtcamera::simulated::SimulatedDevice device;
  device.name = "vistrel files";
  device.formats = {{first.cols, first.rows, "YUY2", kFileFps}};
  device.frames = [source](long) {
    cv::Mat frame;
    if (!source->next(frame)) return cv::Mat();
    return frame;
  };
  auto backend = std::make_shared<vtcamera::simulated::SimulatedBackend>();
  backend->addDevice(std::move(device));
  librarySession().camera().useBackend(backend);
  return true;
}

VistrelApi FileCamera::linkedApi() {
  VistrelApi api;
  api.init = &Init;
  api.openFaceCap = &OpenFaceCap;
  api.close = &Close;
  api.getCamerasCount = &GetCamerasCount;
  api.getCameras = &GetCameras;
  api.setFaceStateCallBackFunc = &SetFaceStateCallBackFunc;
  api.calibrateFaceState = &CalibrateFaceState;
  return api;
}

}  // namespace vistrel
