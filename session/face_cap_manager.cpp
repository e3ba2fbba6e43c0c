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

// Set on the session's worker threads, whatever session they belong to.
thread_local bool onSessionWorker = false;

// One call into the host through the gate; nothing is called once the gate is closed.
class GateVisit {
 public:
  GateVisit(vistrel::CallbackGate& gate, std::uint64_t session, vistrel::CallbackGate::Worker who)
      : gate_(gate), session_(session), who_(who), entered_(gate.enter(session, who)) {}
  ~GateVisit() {
    if (entered_) gate_.leave(session_, who_);
  }
  GateVisit(const GateVisit&) = delete;
  GateVisit& operator=(const GateVisit&) = delete;
  bool entered() const { return entered_; }

 private:
  vistrel::CallbackGate& gate_;
  std::uint64_t session_;
  vistrel::CallbackGate::Worker who_;
  bool entered_;
};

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
  close();
  // A worker the host still holds inside a callback at exit is let go rather than waited for.
  if (waitForWorkers(std::chrono::milliseconds(kEndingWaitMs))) {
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
  if (running_.load() && cameraLost_.load() && !onSessionWorker) close();
  if (running_.load()) return VISTREL_OPEN_ALREADY_RUNNING;
  if (outputWidth < kMinOutputWidth || outputWidth > kMaxOutputWidth) {
    return VISTREL_OPEN_BAD_ARGUMENT;
  }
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
    if (camera_.open(cameraIndex, &FaceCapManager::onFrame, width, height, fps) != 0) {
      return VISTREL_OPEN_CAMERA_FAILED;
    }
    cameraOpen_ = true;
    cameraSession_ = number;
  }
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
  const vistrel::CallbackGate::Inside inside = gate_.close();
  // A callback's Close: the threads see the flag and the last one out stops the camera.
  if (onSessionWorker) return;
  stopCamera();
  std::this_thread::sleep_for(kClosePause);
  // A worker inside a host callback may be waiting for this very thread (a lock the host holds
  // around Close): it is not joined, and finishes its call after Close has returned.
  std::thread processing;
  std::thread output;
  {
    std::lock_guard<std::mutex> lock(threadsMutex_);
    if (processingThread_.joinable()) {
      if (inside[vistrel::CallbackGate::processing]) {
        ending_.push_back(std::move(processingThread_));
      } else {
        processing = std::move(processingThread_);
      }
    }
    if (outputThread_.joinable()) {
      if (inside[vistrel::CallbackGate::output]) {
        ending_.push_back(std::move(outputThread_));
      } else {
        output = std::move(outputThread_);
      }
    }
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

bool FaceCapManager::waitForWorkers(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(endedMutex_);
  return workerEnded_.wait_for(lock, limit, [this] { return liveWorkers_ == 0; });
}

// Only once every worker has left: the joins then return at once.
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
  for (std::thread& worker : workers) worker.join();
}

// A session opened from a callback starts while workers of the one before may still run: they
// end before this session's processing thread touches the tracker. The wait counts as a call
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
  if (!gate_.enter(run.number, vistrel::CallbackGate::processing)) {
    std::lock_guard<std::mutex> lock(threadsMutex_);
    for (std::thread& worker : earlier) ending_.push_back(std::move(worker));
    return false;
  }
  for (std::thread& worker : earlier) worker.join();
  gate_.leave(run.number, vistrel::CallbackGate::processing);
  return true;
}

#if defined(_WIN32)
// The library object dies under the loader lock, which an ending thread needs: joining would
// deadlock. The threads are told to stop, given time to leave our code, and let go.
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
void FaceCapManager::processingLoop(std::shared_ptr<Run> run, int outputWidth) {
  nameThisThread("vt-processing");
  onSessionWorker = true;
  FaceResult result;
  VistrelFaceState state{};
  uint32_t frameNumber = 0;
  cv::Mat working;
  cv::Mat resized;
  int outputHeight = 0;
  bool reported = false;
  FrameStamp stamp;
  if (waitForEarlierWorkers(*run)) {
    tracker_.reset();
    if (faceState_) faceState_->reset();  // every session learns its user's neutral afresh
  }
  while (current(*run) && handoff_.take(working, stamp)) {
    if (!current(*run)) break;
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
        state = faceState_->estimate(tracker_.hasMesh() ? tracker_.mesh() : nullptr, working.cols,
                                     working.rows, ++frameNumber, stamp.captureTime);
      }
      {
        std::lock_guard<std::mutex> lock(resultMutex_);
        resultSlot_ = result;
        faceStateSlot_ = state;
      }
      deliverImage(*run, result, working, outputWidth, outputHeight, resized);
    } catch (const std::exception& e) {
      reportSkippedFrame(reported, e.what());
    }
  }
  tracker_.setRoll(0.0f);
  leaveSession(*run);
}

// Draws the face box and hands the image on: the working image itself when it already has the
// output size, otherwise its resized copy (both continuous, so the host reads them directly).
void FaceCapManager::deliverImage(const Run& run, const FaceResult& result, cv::Mat& working,
                                  int outputWidth, int outputHeight, cv::Mat& resized) {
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
  const GateVisit visit(gate_, run.number, vistrel::CallbackGate::processing);
  if (visit.entered()) callback(&result, source->data, outputWidth, outputHeight, 3);
}

void FaceCapManager::outputLoop(std::shared_ptr<Run> run) {
  nameThisThread("vt-output");
  onSessionWorker = true;
  FaceResult latest;
  FaceOpenData data;
  std::memset(&data, 0, sizeof data);
  // Until the first result the state says only its size and version.
  VistrelFaceState state{};
  state.size = sizeof(VistrelFaceState);
  state.version = VISTREL_FACE_STATE_VERSION;
  while (current(*run)) {
    std::this_thread::sleep_for(kOutputPeriod);
    if (!firstFrameTaken_.load() || !current(*run)) continue;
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
    const GateVisit visit(gate_, run->number, vistrel::CallbackGate::output);
    if (!visit.entered()) break;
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
  leaveSession(*run);
}
