#include "vmc/file_camera.h"

#include <memory>

#include "interface/vistrel_testing.h"
#include "track/frame_source.h"

namespace vistrel {

namespace {

constexpr int kFileFps = 30;

// The files as the camera plays them: read one after another as the camera asks for frames, so
// a long video is never held in memory.
struct FilePlayback {
  FrameSource source;
  cv::Mat frame;
};

const unsigned char* nextFrame(void* context, int* width, int* height) {
  auto* playback = static_cast<FilePlayback*>(context);
  if (!playback->source.next(playback->frame) || playback->frame.empty()) return nullptr;
  if (playback->frame.type() != CV_8UC3) return nullptr;  // decoded files are BGR
  if (!playback->frame.isContinuous()) playback->frame = playback->frame.clone();
  *width = playback->frame.cols;
  *height = playback->frame.rows;
  return playback->frame.data;
}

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
  // Played for the rest of the program; each frame is scaled to the first one's size.
  static FilePlayback playback;
  if (!playback.source.openFiles(files, error)) return false;
  if (vtTestUseFrameReader("vistrel files", first.cols, first.rows, kFileFps, &nextFrame,
                           &playback) != 0) {
    error = "the files cannot be played as a camera";
    return false;
  }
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
