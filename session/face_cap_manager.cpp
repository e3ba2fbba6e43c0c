#include "session/face_cap_manager.h"

#include <chrono>
#include <system_error>

namespace vistrel {

namespace {

constexpr auto kFramePoll = std::chrono::milliseconds(1);
constexpr auto kClosePause = std::chrono::milliseconds(50);

}  // namespace

FaceCapManager::FaceCapManager() = default;

FaceCapManager::~FaceCapManager() {
#if defined(_WIN32)
  endThreadsAtUnload();
#else
  bool threads = false;
  {
    std::lock_guard<std::mutex> lock(threadsMutex_);
    threads = processingThread_.joinable() || outputThread_.joinable();
  }
  if (running_.load() || threads) close();
#endif
}

bool FaceCapManager::createModels(int threads) {
  if (modelsReady_.load()) return true;
  if (!pipeline_.tracker().createNetworks(threads)) return false;
  modelsReady_.store(true);
  return true;
}

vistrel::Status FaceCapManager::installModels(std::unique_ptr<DetectorStage> detector,
                                              std::unique_ptr<LandmarkerStage> landmarker) {
  if (!idle()) return vistrel::Status::refused;
  pipeline_.tracker().setStages(std::move(detector), std::move(landmarker));
  modelsReady_.store(pipeline_.tracker().ready());
  return vistrel::Status::ok;
}

vistrel::Status FaceCapManager::setOutput(SessionOutput* output) {
  if (!idle()) return vistrel::Status::refused;
  output_ = output;
  return vistrel::Status::ok;
}

vistrel::Status FaceCapManager::useCameraBackend(
    std::shared_ptr<vistrel::camera::CaptureBackend> backend) {
  if (!idle()) return vistrel::Status::refused;
  std::lock_guard<std::mutex> lock(cameraMutex_);
  camera_.useBackend(std::move(backend));
  return vistrel::Status::ok;
}

bool FaceCapManager::requestCalibration() {
  if (!running_.load() || cameraLost_.load()) return false;
  calibrationRequested_.store(true);
  return true;
}

vistrel::Status FaceCapManager::setTrackingOptions(const TrackingOptions& options) {
  if (!idle()) return vistrel::Status::refused;
  pipeline_.setOptions(options);
  return vistrel::Status::ok;
}

// No session runs, and none is still ending: its threads are the only other users of what the
// settings change.
bool FaceCapManager::idle() {
  return !running_.load() && workersActive_.load() == 0;
}

int FaceCapManager::open(int cameraIndex, int width, int height, int fps, int outputWidth) {
  if (!modelsReady_.load()) return VISTREL_OPEN_NOT_INITIALISED;
  if (outputWidth < kMinOutputWidth || outputWidth > kMaxOutputWidth) {
    return VISTREL_OPEN_BAD_ARGUMENT;
  }
  // A session whose camera went away has ended but for its threads: a new one may replace it.
  if (running_.load() && cameraLost_.load() && !onWorkerThread()) close();
  if (running_.load()) return VISTREL_OPEN_ALREADY_RUNNING;
  // A worker thread of the ending session cannot wait for itself to end.
  if (onWorkerThread()) return VISTREL_OPEN_ALREADY_RUNNING;
  if (cameraIndex < 0) return VISTREL_OPEN_BAD_CAMERA_INDEX;
  // A session a callback closed may still be ending: it ends first, camera and threads, so
  // that two sessions never overlap and the camera is not counted while it stops.
  stopCamera();
  joinThreads();

  {
    std::lock_guard<std::mutex> lock(cameraMutex_);
    if (cameraIndex >= camera_.countCameras()) return VISTREL_OPEN_BAD_CAMERA_INDEX;
    cameraLost_.store(false);
    trackedRate_.restart(pipeline_.tracker().options().trackedFps);
    const auto sink = [this](const vistrel::camera::Frame& frame) { onFrame(frame); };
    if (camera_.open(cameraIndex, sink, width, height, fps) != 0) {
      return VISTREL_OPEN_CAMERA_FAILED;
    }
    cameraOpen_ = true;
  }
  pipeline_.reset();  // every session learns its user's neutral afresh
  {
    // The last session's final result may not have been sent: it is not this session's first.
    std::lock_guard<std::mutex> lock(resultMutex_);
    resultSlot_ = FaceResult{};
    faceStateSlot_ = VistrelFaceState{};
  }
  calibrationRequested_.store(false);
  handoff_.restart();
  firstFrameTaken_.store(false);
  running_.store(true);
  processingActive_.store(true);
  outputActive_.store(true);
  workersActive_.store(2);
  try {
    std::lock_guard<std::mutex> lock(threadsMutex_);
    processingThread_ = std::thread(&FaceCapManager::processingLoop, this, outputWidth);
    try {
      outputThread_ = std::thread(&FaceCapManager::outputLoop, this);
    } catch (const std::system_error&) {
      workersActive_.fetch_sub(1);  // the processing thread is the only one to leave
      throw;
    }
  } catch (const std::system_error&) {
    running_.store(false);
    handoff_.stop();
    stopCamera();
    joinThreads();
    processingActive_.store(false);
    outputActive_.store(false);
    return VISTREL_OPEN_THREAD_FAILED;
  }
  return VISTREL_OPEN_STARTED;
}

void FaceCapManager::close() {
  running_.store(false);
  handoff_.stop();
  // A callback's Close: the threads see the flag and the last one out ends the session.
  if (onWorkerThread()) return;
  stopCamera();
  std::this_thread::sleep_for(kClosePause);
  joinThreads();
}

int FaceCapManager::cameraList(char* buffer, int* length) {
  std::lock_guard<std::mutex> lock(cameraMutex_);
  return camera_.listCameras(buffer, length);
}

int FaceCapManager::cameraCount() {
  std::lock_guard<std::mutex> lock(cameraMutex_);
  return camera_.countCameras();
}

bool FaceCapManager::onWorkerThread() {
  const auto self = std::this_thread::get_id();
  std::lock_guard<std::mutex> lock(threadsMutex_);
  return processingThread_.get_id() == self || outputThread_.get_id() == self;
}

// Whoever comes first (a host Close, the next open, the last worker out) stops the camera; the
// others wait here until it has stopped.
void FaceCapManager::stopCamera() {
  std::lock_guard<std::mutex> lock(cameraMutex_);
  if (!cameraOpen_) return;
  cameraOpen_ = false;
  camera_.stop();
}

// Each worker thread's last act. The last one out stops the camera, so that a session closed
// only from a callback ends too, and joins the other worker; its own thread object is joined by
// the next open(), close() or the destructor.
void FaceCapManager::leaveSession() {
  if (workersActive_.fetch_sub(1) != 1) return;
  stopCamera();
  std::thread other;
  {
    const auto self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(threadsMutex_);
    if (processingThread_.get_id() == self) other = std::move(outputThread_);
    if (outputThread_.get_id() == self) other = std::move(processingThread_);
  }
  if (other.joinable()) other.join();
}

#if defined(_WIN32)
// The library object dies under the loader lock, which an ending thread needs: joining would
// deadlock. The threads are told to stop, given time to leave our code, and let go.
void FaceCapManager::endThreadsAtUnload() {
  running_.store(false);
  handoff_.stop();
  {
    // A worker stopping the camera right now keeps it; the unload does not wait for that.
    std::unique_lock<std::mutex> lock(cameraMutex_, std::try_to_lock);
    if (lock.owns_lock() && cameraOpen_) {
      cameraOpen_ = false;
      camera_.stopForUnload();
    }
  }
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while ((processingActive_.load() || outputActive_.load()) &&
         std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(kFramePoll);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::lock_guard<std::mutex> lock(threadsMutex_);
  for (std::thread* worker : {&processingThread_, &outputThread_}) {
    if (worker->joinable()) worker->detach();
  }
}
#endif

// The thread objects are taken out under the lock and joined outside it, so that a worker
// leaving the session can still take its lock meanwhile.
void FaceCapManager::joinThreads() {
  std::thread processing;
  std::thread output;
  {
    std::lock_guard<std::mutex> lock(threadsMutex_);
    processing = std::move(processingThread_);
    output = std::move(outputThread_);
  }
  for (std::thread* worker : {&processing, &output}) {
    if (worker->joinable()) worker->join();
  }
}

}  // namespace vistrel
