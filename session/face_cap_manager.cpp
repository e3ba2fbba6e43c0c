#include "session/face_cap_manager.h"

#include <chrono>
#include <system_error>

namespace vistrel {

namespace {

constexpr auto kFramePoll = std::chrono::milliseconds(1);
constexpr auto kClosePause = std::chrono::milliseconds(50);

}  // namespace

thread_local bool FaceCapManager::onSessionWorker = false;

FaceCapManager::FaceCapManager() = default;

FaceCapManager::~FaceCapManager() {
#if defined(_WIN32)
  endThreadsAtUnload();
#else
  close();
  // From one of the session's threads (a host that ends its process inside a callback) close()
  // only asks the threads to stop: the camera stops here, before the members its thread feeds go.
  stopCamera();
  // A worker the host still holds inside a callback at exit is let go rather than waited for;
  // so is the worker this runs on, if any.
  if (waitForWorkers(std::chrono::milliseconds(kEndingWaitMs), onSessionWorker ? 1 : 0)) {
    joinAll();
  } else {
    std::lock_guard<std::mutex> lock(threadsMutex_);
    for (std::thread* worker : {&processingThread_, &outputThread_}) {
      if (worker->joinable()) worker->detach();
    }
    for (std::thread& worker : ending_) worker.detach();
    ending_.clear();
  }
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
  if (running_.load()) return false;
  std::lock_guard<std::mutex> lock(endedMutex_);
  return liveWorkers_ == 0;
}

int FaceCapManager::open(int cameraIndex, int width, int height, int fps, int outputWidth) {
  if (!modelsReady_.load()) return VISTREL_OPEN_NOT_INITIALISED;
  if (outputWidth < kMinOutputWidth || outputWidth > kMaxOutputWidth) {
    return VISTREL_OPEN_BAD_ARGUMENT;
  }
  // A session whose camera went away has ended but for its threads: a new one may replace it.
  if (running_.load() && cameraLost_.load() && !onSessionWorker) close();
  if (running_.load()) return VISTREL_OPEN_ALREADY_RUNNING;
  if (cameraIndex < 0) return VISTREL_OPEN_BAD_CAMERA_INDEX;
  // Two sessions never overlap: a host thread waits here for the earlier workers. A callback
  // cannot wait for its own thread; the new processing thread waits for them instead.
  if (!onSessionWorker) {
    if (!waitForWorkers(std::chrono::milliseconds(kEndingWaitMs))) {
      return VISTREL_OPEN_STILL_ENDING;
    }
    joinAll();
  } else {
    std::lock_guard<std::mutex> lock(threadsMutex_);
    for (std::thread* worker : {&processingThread_, &outputThread_}) {
      if (worker->joinable()) ending_.push_back(std::move(*worker));
    }
  }
  stopCamera();  // a session a callback closed may still have its camera running
  const std::uint64_t number = ++sessionsStarted_;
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
    cameraSession_ = number;
  }
  calibrationRequested_.store(false);
  handoff_.restart();
  firstFrameTaken_.store(false);
  session_.store(number);
  gate_.reopen(number);
  running_.store(true);
  return startWorkers(outputWidth);
}

int FaceCapManager::startWorkers(int outputWidth) {
  auto run = std::make_shared<Run>(session_.load());
  {
    std::lock_guard<std::mutex> lock(endedMutex_);
    liveWorkers_ += 2;
  }
  try {
    std::lock_guard<std::mutex> lock(threadsMutex_);
    processingThread_ = std::thread(&FaceCapManager::processingLoop, this, run, outputWidth);
    try {
      outputThread_ = std::thread(&FaceCapManager::outputLoop, this, run);
    } catch (const std::system_error&) {
      leaveSession(*run);  // the one that never started; the processing thread leaves itself
      throw;
    }
  } catch (const std::system_error&) {
    {
      std::lock_guard<std::mutex> lock(endedMutex_);
      if (!processingThread_.joinable()) liveWorkers_ -= 2;  // neither thread started
    }
    running_.store(false);
    handoff_.stop();
    gate_.close();
    stopCamera();
    std::lock_guard<std::mutex> lock(threadsMutex_);
    if (processingThread_.joinable()) ending_.push_back(std::move(processingThread_));
    return VISTREL_OPEN_THREAD_FAILED;
  }
  return VISTREL_OPEN_STARTED;
}

void FaceCapManager::close() {
  running_.store(false);
  handoff_.stop();
  gate_.close();
  // A callback's Close: the threads see the flag and the last one out stops the camera.
  if (onSessionWorker) return;
  stopCamera();
  std::this_thread::sleep_for(kClosePause);
  // A worker still inside a host callback after the pause may be waiting for this very thread
  // (a lock the host holds around Close): it is not joined, and finishes its call after Close
  // has returned. One that has left its callback meanwhile begins no other and is joined.
  const CallbackGate::Inside inside = gate_.inside();
  std::thread processing;
  std::thread output;
  {
    std::lock_guard<std::mutex> lock(threadsMutex_);
    const auto take = [this](std::thread& worker, bool held, std::thread& joined) {
      if (!worker.joinable()) return;
      if (held) {
        ending_.push_back(std::move(worker));
      } else {
        joined = std::move(worker);
      }
    };
    take(processingThread_, inside[CallbackGate::processing], processing);
    take(outputThread_, inside[CallbackGate::output], output);
  }
  for (std::thread* worker : {&processing, &output}) {
    if (worker->joinable()) worker->join();
  }
}

int FaceCapManager::cameraList(char* buffer, int* length) {
  std::lock_guard<std::mutex> lock(cameraMutex_);
  return camera_.listCameras(buffer, length);
}

int FaceCapManager::cameraCount() {
  std::lock_guard<std::mutex> lock(cameraMutex_);
  return camera_.countCameras();
}

bool FaceCapManager::current(const Run& run) const {
  return running_.load() && session_.load() == run.number;
}

// Whoever comes first (a host Close, the next open, the last worker out) stops the camera; the
// others wait here until it has stopped.
void FaceCapManager::stopCamera() {
  std::lock_guard<std::mutex> lock(cameraMutex_);
  if (!cameraOpen_) return;
  cameraOpen_ = false;
  camera_.stop();
}

// The last worker of a session stops the camera only if that session still owns it: a callback
// may have opened the next session's camera meanwhile.
void FaceCapManager::stopCameraOf(std::uint64_t session) {
  std::lock_guard<std::mutex> lock(cameraMutex_);
  if (!cameraOpen_ || cameraSession_ != session) return;
  cameraOpen_ = false;
  camera_.stop();
}

// Each worker thread's last act. The last one of its session stops the camera, so that a
// session closed only from a callback ends too; the thread objects are joined by the next
// open(), close() or the destructor.
void FaceCapManager::leaveSession(Run& run) {
  if (run.active.fetch_sub(1) == 1) stopCameraOf(run.number);
  {
    std::lock_guard<std::mutex> lock(endedMutex_);
    --liveWorkers_;
  }
  workerEnded_.notify_all();
}

bool FaceCapManager::waitForWorkers(std::chrono::milliseconds limit, int remaining) {
  std::unique_lock<std::mutex> lock(endedMutex_);
  return workerEnded_.wait_for(lock, limit,
                               [this, remaining] { return liveWorkers_ <= remaining; });
}

// Only once every worker has left (but the calling one, which is let go): the joins then return
// at once.
void FaceCapManager::joinAll() {
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(threadsMutex_);
    workers = std::move(ending_);
    ending_.clear();
    for (std::thread* worker : {&processingThread_, &outputThread_}) {
      if (worker->joinable()) workers.push_back(std::move(*worker));
    }
  }
  for (std::thread& worker : workers) {
    if (worker.get_id() == std::this_thread::get_id()) {
      worker.detach();
    } else {
      worker.join();
    }
  }
}

// A session opened from a callback starts while workers of the one before may still run: they
// end before this session's processing thread touches the pipeline. The wait counts as a call
// into the host, so that a Close meanwhile does not wait for it either. False when the session
// was closed first.
bool FaceCapManager::waitForEarlierWorkers(const Run& run) {
  std::vector<std::thread> earlier;
  {
    std::lock_guard<std::mutex> lock(threadsMutex_);
    earlier = std::move(ending_);
    ending_.clear();
  }
  if (earlier.empty()) return true;
  if (!gate_.enter(run.number, CallbackGate::processing)) {
    std::lock_guard<std::mutex> lock(threadsMutex_);
    for (std::thread& worker : earlier) ending_.push_back(std::move(worker));
    return false;
  }
  for (std::thread& worker : earlier) worker.join();
  gate_.leave(run.number, CallbackGate::processing);
  return true;
}

#if defined(_WIN32)
// The library object dies under the loader lock, which an ending thread needs: joining would
// deadlock. Only a FreeLibrary gets here (an ending process leaves the object alone), and the DLL
// stays loaded once a session has started, so this is the last guard: the threads are told to
// stop, given time to leave our code, and let go.
void FaceCapManager::endThreadsAtUnload() {
  running_.store(false);
  handoff_.stop();
  gate_.close();
  {
    // A worker stopping the camera right now keeps it; the unload does not wait for that.
    std::unique_lock<std::mutex> lock(cameraMutex_, std::try_to_lock);
    if (lock.owns_lock() && cameraOpen_) {
      cameraOpen_ = false;
      camera_.stopForUnload();
    }
  }
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (std::chrono::steady_clock::now() < limit) {
    {
      std::lock_guard<std::mutex> lock(endedMutex_);
      if (liveWorkers_ == 0) break;
    }
    std::this_thread::sleep_for(kFramePoll);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::lock_guard<std::mutex> lock(threadsMutex_);
  for (std::thread* worker : {&processingThread_, &outputThread_}) {
    if (worker->joinable()) worker->detach();
  }
  for (std::thread& worker : ending_) worker.detach();
  ending_.clear();
}
#endif

}  // namespace vistrel
