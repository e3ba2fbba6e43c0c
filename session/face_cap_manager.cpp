#include "session/face_cap_manager.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <system_error>

#include <opencv2/imgproc.hpp>

#if defined(__linux__)
#include <pthread.h>
#endif

#include "diagnostics/diagnostic.h"
#include "session/face_open_data.h"
#include "session/thread_cpu_time.h"

std::atomic<FaceCapManager*> sessionInstance{nullptr};

namespace {

std::int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr auto kFramePoll = std::chrono::milliseconds(1);
constexpr auto kOutputPeriod = std::chrono::milliseconds(16);
constexpr auto kClosePause = std::chrono::milliseconds(50);
// Larger frames than this are not a webcam's; refusing them keeps the copy size in range.
constexpr int kMaxFrameSide = 16384;

// Named threads let a profiler or a CPU measurement tell the session's threads apart.
void nameThisThread(const char* name) {
#if defined(__linux__)
  pthread_setname_np(pthread_self(), name);
#else
  (void)name;
#endif
}

void reportSkippedFrame(bool& reported, const char* what) {
  if (reported) return;
  reported = true;
  vistrel::diagnostic(vistrel::DiagnosticLevel::warning, "session",
                      std::string("a frame could not be processed and was skipped: ") + what);
}

}  // namespace

FaceCapManager::FaceCapManager() : faceState_(FaceStateEstimator::create()) {
  sessionInstance.store(this);
}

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
  FaceCapManager* self = this;
  sessionInstance.compare_exchange_strong(self, nullptr);
}

bool FaceCapManager::createModels(int threads) {
  if (modelsReady_.load()) return true;
  if (!tracker_.createNetworks(threads)) return false;
  modelsReady_.store(true);
  return true;
}

void FaceCapManager::installModels(std::unique_ptr<DetectorStage> detector,
                                   std::unique_ptr<LandmarkerStage> landmarker) {
  if (running_.load()) return;
  tracker_.setStages(std::move(detector), std::move(landmarker));
  modelsReady_.store(tracker_.ready());
}

int FaceCapManager::open(int cameraIndex, int width, int height, int fps, int outputWidth) {
  if (!modelsReady_.load()) return VISTREL_OPEN_NOT_INITIALISED;
  // A session whose camera went away has ended but for its threads: a new one may replace it.
  if (running_.load() && cameraLost_.load() && !onWorkerThread()) close();
  if (running_.load()) return VISTREL_OPEN_ALREADY_RUNNING;
  // A worker thread of the ending session cannot wait for itself to end.
  if (onWorkerThread()) return VISTREL_OPEN_ALREADY_RUNNING;
  if (outputWidth < kMinOutputWidth || outputWidth > kMaxOutputWidth) {
    return VISTREL_OPEN_BAD_ARGUMENT;
  }
  if (cameraIndex < 0) return VISTREL_OPEN_BAD_CAMERA_INDEX;
  // A session a callback closed may still be ending: it ends first, camera and threads, so
  // that two sessions never overlap and the camera is not counted while it stops.
  stopCamera();
  joinThreads();

  {
    std::lock_guard<std::mutex> lock(cameraMutex_);
    if (cameraIndex >= camera_.countCameras()) return VISTREL_OPEN_BAD_CAMERA_INDEX;
    cameraLost_.store(false);
    if (camera_.open(cameraIndex, &FaceCapManager::onFrame, width, height, fps) != 0) {
      return VISTREL_OPEN_CAMERA_FAILED;
    }
    cameraOpen_ = true;
  }
  tracker_.reset();
  if (faceState_) {  // every session learns its user's neutral afresh
    faceState_->setAutomaticCalibration(tracker_.options().calibration ==
                                        CalibrationMode::automatic);
    faceState_->reset();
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

void FaceCapManager::onFrame(const vtcamera::Frame& frame) {
  FaceCapManager* session = sessionInstance.load();
  if (session == nullptr) return;
  if (frame.endOfStream) {  // the device went away: no frame will come
    session->cameraLost_.store(true);
    return;
  }
  const int width = frame.width;
  const int height = frame.height;
  const int channels = frame.channels;
  // Only 1 to 4 bytes per pixel have a conversion; other frames are not stored at all.
  if (frame.data == nullptr || channels < 1 || channels > 4) return;
  if (width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide) return;
  if (frame.stride < static_cast<size_t>(width) * static_cast<size_t>(channels)) return;
  session->handoff_.store(frame.data, width, height, channels, frame.stride,
                          frame.rows == vtcamera::RowOrder::bottomUp,
                          {steadyNanoseconds(), frame.timestamp});
}

// Waits for each newest frame (the camera's thread wakes it), tracks it, publishes the result
// and hands the image on. Frames arriving meanwhile replace one another: only the newest counts.
void FaceCapManager::processingLoop(int outputWidth) {
  nameThisThread("vt-processing");
  FaceResult result;
  VistrelFaceState state{};
  uint32_t frameNumber = 0;
  cv::Mat working;
  cv::Mat resized;
  int outputHeight = 0;
  bool reported = false;
  FrameStamp stamp;
  while (running_.load() && handoff_.take(working, stamp)) {
    if (!running_.load()) break;
    if (!firstFrameTaken_.load()) {
      // The image size the host receives follows the first frame's aspect.
      outputHeight =
          static_cast<int>(static_cast<float>(working.rows) / static_cast<float>(working.cols) *
                           static_cast<float>(outputWidth));
      firstFrameTaken_.store(true);
    }
    try {
      const std::int64_t stepStart = threadCpuNanoseconds();
      tracker_.track(working, result);
      trackingCpuNs_.fetch_add(threadCpuNanoseconds() - stepStart, std::memory_order_relaxed);
      result.frameArrivalNs = stamp.arrivalNs;
      if (faceState_) {
        if (calibrationRequested_.exchange(false)) faceState_->calibrate();
        state = faceState_->estimate(tracker_.hasMesh() ? tracker_.mesh() : nullptr, working.cols,
                                     working.rows, ++frameNumber, stamp.captureTime);
      }
      {
        std::lock_guard<std::mutex> lock(resultMutex_);
        resultSlot_ = result;
        faceStateSlot_ = state;
      }
      deliverImage(result, working, outputWidth, outputHeight, resized);
    } catch (const std::exception& e) {
      reportSkippedFrame(reported, e.what());
    }
  }
  tracker_.setRoll(0.0f);
  processingActive_.store(false);
  leaveSession();
}

// Draws the face box and hands the image on: the working image itself when it already has the
// output size, otherwise its resized copy (both continuous, so the host reads them directly).
void FaceCapManager::deliverImage(const FaceResult& result, cv::Mat& working, int outputWidth,
                                  int outputHeight, cv::Mat& resized) {
  if (result.hasFace) {
    // Right and bottom are exclusive: the box drawn is exactly the record's.
    const cv::Rect box(result.faceLeft, result.faceTop, result.faceRight - result.faceLeft,
                       result.faceBottom - result.faceTop);
    cv::rectangle(working, box, cv::Scalar(255, 0, 0), 2, cv::LINE_8, 0);
  }
  SessionImageCallback callback = imageCallback_.load();
  if (callback == nullptr || outputHeight <= 0) return;
  const cv::Mat* source = &working;
  if (working.cols != outputWidth || working.rows != outputHeight) {
    cv::resize(working, resized, cv::Size(outputWidth, outputHeight), 0, 0, cv::INTER_LINEAR);
    source = &resized;
  }
  if (!source->isContinuous()) {
    source->copyTo(resized);
    source = &resized;
  }
  callback(&result, source->data, outputWidth, outputHeight, 3);
}

bool FaceCapManager::requestCalibration() {
  if (!running_.load() || cameraLost_.load()) return false;
  calibrationRequested_.store(true);
  return true;
}

void FaceCapManager::outputLoop() {
  nameThisThread("vt-output");
  FaceResult latest;
  FaceOpenData data;
  std::memset(&data, 0, sizeof data);
  // Until the first result the state says only its size and version.
  VistrelFaceState state{};
  state.size = sizeof(VistrelFaceState);
  state.version = VISTREL_FACE_STATE_VERSION;
  while (running_.load()) {
    std::this_thread::sleep_for(kOutputPeriod);
    if (!firstFrameTaken_.load() || !running_.load()) continue;
    bool fresh = false;
    {
      std::lock_guard<std::mutex> lock(resultMutex_);
      if (resultSlot_.updated) {
        latest = resultSlot_;
        state = faceStateSlot_;
        resultSlot_.updated = false;
        fresh = true;
      }
    }
    if (cameraLost_.load()) {  // no camera, so no face; the points stay as a lost face leaves them
      latest.hasFace = false;
      latest.updated = false;
    }
    fillFaceOpenData(latest, data);
    SessionFaceDataCallback callback = faceDataCallback_.load();
    if (callback != nullptr) callback(&data);
    // Right after the record of the same result, so a host can pair the two.
    SessionFaceStateCallback stateCallback = faceStateCallback_.load();
    if (stateCallback != nullptr) stateCallback(&state);
    SessionLatencySink latency = latencySink_.load();
    if (fresh && latency != nullptr) {
      latency(static_cast<double>(steadyNanoseconds() - latest.frameArrivalNs) * 1e-6);
    }
  }
  outputActive_.store(false);
  leaveSession();
}
