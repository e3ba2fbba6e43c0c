// vistrel-vmc: tracks a face with the library and drives an avatar app over the VMC protocol.
// See vmc_options.cpp for the command line and the README's "Use with an avatar app".
#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>

#include "common/command_line.h"
#include "vmc/calibration_requests.h"
#include "vmc/vistrel_api.h"
#include "vmc/vmc_options.h"
#include "vmc/vmc_sender.h"
#include "vmc/vmc_session.h"
#if defined(VISTREL_VMC_FILES)
#include "vmc/file_camera.h"
#endif

namespace vistrel {

namespace {

constexpr const char* kSampleCameraName = "vistrel sample camera";
constexpr double kFileFps = 30.0;
constexpr double kFileTail = 1.0;  // seconds for the last file frame's result to go out

std::atomic<bool> stopRequested{false};

extern "C" void onSignal(int) {
  stopRequested.store(true);
}

int fail(int status, const std::string& message) {
  std::fprintf(stderr, "vistrel-vmc: %s\n", message.c_str());
  return status;
}

bool hasSampleCamera(const VistrelApi& api) {
  char list[4096];
  int length = static_cast<int>(sizeof list);
  if (api.getCameras(list, &length) < 1 || length <= 0 || length > static_cast<int>(sizeof list)) {
    return false;
  }
  return std::string(list, static_cast<size_t>(length)).find(kSampleCameraName) !=
         std::string::npos;
}

// Enter on the terminal or the receiver's request: the next second of the face is the neutral.
void recalibrate(const VistrelApi& api, const char* from) {
  if (api.calibrateFaceState == nullptr) {
    std::fprintf(stderr, "vistrel-vmc: %s asked to calibrate; this library cannot\n", from);
    return;
  }
  const int rc = api.calibrateFaceState();
  std::fprintf(stderr, "vistrel-vmc: %s\n",
               rc == 0 ? (std::string("calibrating, asked by ") + from).c_str()
                       : "no session to calibrate yet");
}

}  // namespace

}  // namespace vistrel

using namespace vistrel;

int main(int argc, char** argv) {
  VmcOptions options;
  const int parsed = VmcOptionParser::parse(argc, argv, options);
  if (parsed != VISTREL_RUN) return parsed;
  std::string error;

  UdpSender socket;
  if (!socket.open(options.host, options.port, error)) return fail(2, error);
  // The status goes out from now on, while the library loads and before the first face.
  AvatarOptions avatar;
  avatar.mirror = options.mirror;
  avatar.neck = options.neck;
  avatar.perfectSync = options.perfectSync;
  avatar.presets = options.presets;
  avatar.move = options.move;
  VmcSender sender(socket, avatar, options.rate);
  sender.start();

  VistrelLibrary library;
  VistrelApi api;
  double seconds = options.seconds;
  if (options.source == VmcOptions::Source::Files) {
#if defined(VISTREL_VMC_FILES)
    int frames = 0;
    if (!FileCamera::install(options.files, error, frames)) return fail(2, error);
    api = FileCamera::linkedApi();
    if (frames > 0) {
      const double playing = frames / kFileFps + kFileTail;
      seconds = seconds > 0 && seconds < playing ? seconds : playing;
    }
#else
    return fail(2, "files as a source need a build with OpenCV's image and video readers");
#endif
  } else {
    if (options.source == VmcOptions::Source::Sample) VistrelLibrary::selectSampleCamera();
    if (!library.load(error)) return fail(1, error);
    api = library.api();
    if (options.source == VmcOptions::Source::Sample && !hasSampleCamera(api)) {
      return fail(2, library.path() + " offers no built-in sample camera");
    }
  }

  VmcSession session(api, sender);
  session.setInitText(libraryOptions(options));
  const int camera = options.source == VmcOptions::Source::Camera ? options.camera : 0;
  const int status = session.open(camera, options.mode, error);
  if (status != 0) return fail(status, error);

  vistrel::CalibrationRequests requests;
  if (!requests.start(
          options.listen, [&api](const char* from) { recalibrate(api, from); }, error)) {
    session.run(0, std::atomic<bool>{true});  // closes the session
    return fail(2, error);
  }

  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::fprintf(stderr, "vistrel-vmc: sending to %s:%d%s\n", options.host.c_str(), options.port,
               seconds > 0 ? "" : " until Ctrl-C");
  session.run(seconds, stopRequested);
  requests.stop();

  const VmcSender::Counts c = sender.counts();
  std::fprintf(
      stderr,
      "vistrel-vmc: %llu results, %llu bundles sent, %llu not taken by the socket, "
      "%llu dropped in the queue, %llu status frames without a result\n",
      static_cast<unsigned long long>(c.results), static_cast<unsigned long long>(c.bundles),
      static_cast<unsigned long long>(c.socketDrops), static_cast<unsigned long long>(c.queueDrops),
      static_cast<unsigned long long>(c.statuses));
  // A run that reached nobody is no success, whatever the reason.
  if (c.bundles == 0) {
    const std::string why = socket.lastError();
    if (c.results == 0 && c.statuses == 0)
      return fail(3, "nothing was sent: the session gave no result");
    return fail(3, "nothing was sent: the socket took none of the bundles" +
                       (why.empty() ? std::string() : " (" + why + ")"));
  }
  return 0;
}
