#include "session/face_cap_manager.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <system_error>

#include <opencv2/imgproc.hpp>

#include "diagnostics/diagnostic.h"
#include "session/face_open_data.h"

std::atomic<FaceCapManager*> sessionInstance{nullptr};

namespace {

constexpr auto kFramePoll = std::chrono::milliseconds(1);
constexpr auto kOutputPeriod = std::chrono::milliseconds(16);
constexpr auto kClosePause = std::chrono::milliseconds(50);
// Larger frames than this are not a webcam's; refusing them keeps the copy size in range.
constexpr int kMaxFrameSide = 16384;

// Conversion of a stored camera frame (blue-green-red order) into the RGB working image.
bool toWorkingImage(const cv::Mat& frame, int channels, cv::Mat& working) {
  switch (channels) {
    case 1:
      cv::cvtColor(frame, working, cv::COLOR_GRAY2RGB);
      return true;
    case 2:  // 16-bit screens deliver RGB555 words
      cv::cvtColor(frame, working, cv::COLOR_BGR5552RGB);
      return true;
    case 3:
      cv::cvtColor(frame, working, cv::COLOR_BGR2RGB);
      return true;
    case 4:
      cv::cvtColor(frame, working, cv::COLOR_BGRA2RGB);
      return true;
    default:
      return false;
  }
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
  if (running_.load() || processingThread_.joinable()) close();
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
  if (cameraIndex < 0) return VISTREL_OPEN_BAD_CAMERA_INDEX;
  if (cameraIndex >= camera_.countCameras()) return VISTREL_OPEN_BAD_CAMERA_INDEX;
  joinThreads();  // never run two sessions' threads side by side

  cameraLost_.store(false);
  if (camera_.open(cameraIndex, &FaceCapManager::onFrame, width, height, fps) != 0) {
    return VISTREL_OPEN_CAMERA_FAILED;
  }
  tracker_.reset();
  if (faceState_) faceState_->reset();  // every session learns its user's neutral afresh
  firstFrameTaken_.store(false);
  running_.store(true);
  cameraOpen_ = true;
  processingActive_.store(true);
  outputActive_.store(true);
  try {
    processingThread_ = std::thread(&FaceCapManager::processingLoop, this, outputWidth);
    outputThread_ = std::thread(&FaceCapManager::outputLoop, this);
  } catch (const std::system_error&) {
    running_.store(false);
    cameraOpen_ = false;
    camera_.stop();
    joinThreads();
    processingActive_.store(false);
    outputActive_.store(false);
    return VISTREL_OPEN_THREAD_FAILED;
  }
  return VISTREL_OPEN_STARTED;
}

void FaceCapManager::close() {
  running_.store(false);
  if (cameraOpen_) {
    cameraOpen_ = false;
    camera_.stop();
  }
  std::this_thread::sleep_for(kClosePause);
  joinThreads();
}

#if defined(_WIN32)
// The library object dies under the loader lock, which an ending thread needs: joining would
// deadlock. The threads are told to stop, given time to leave our code, and let go.
void FaceCapManager::endThreadsAtUnload() {
  running_.store(false);
  if (cameraOpen_) {
    cameraOpen_ = false;
    camera_.stopForUnload();
  }
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while ((processingActive_.load() || outputActive_.load()) &&
         std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(kFramePoll);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (std::thread* worker : {&processingThread_, &outputThread_}) {
    if (worker->joinable()) worker->detach();
  }
}
#endif

void FaceCapManager::joinThreads() {
  const auto self = std::this_thread::get_id();
  for (std::thread* worker : {&processingThread_, &outputThread_}) {
    if (worker->joinable() && worker->get_id() != self) worker->join();
  }
}

bool FaceCapManager::onWorkerThread() const {
  const auto self = std::this_thread::get_id();
  return processingThread_.get_id() == self || outputThread_.get_id() == self;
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
  const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(channels);
  if (frame.stride < rowBytes) return;
  try {
    std::lock_guard<std::mutex> lock(session->frameMutex_);
    session->frame_.create(height, width, CV_8UC(channels));
    // Kept bottom row first, as bitmaps arrive; rows are copied one by one past any padding.
    for (int row = 0; row < height; ++row) {
      const int source = frame.rows == vtcamera::RowOrder::bottomUp ? row : height - 1 - row;
      std::memcpy(session->frame_.ptr(row), frame.data + frame.stride * source, rowBytes);
    }
    session->frameChannels_ = channels;
    session->frameTime_ = frame.timestamp;
    session->newFrame_.store(true);
  } catch (const std::exception&) {
    // Out of memory for one frame: the previous frame stays the newest.
  }
}

bool FaceCapManager::takeFrame(cv::Mat& working, double& captureTime) {
  std::lock_guard<std::mutex> lock(frameMutex_);
  newFrame_.store(false);
  captureTime = frameTime_;
  return toWorkingImage(frame_, frameChannels_, working);
}

void FaceCapManager::processingLoop(int outputWidth) {
  FaceResult result;
  VistrelFaceState state{};
  uint32_t frameNumber = 0;
  double captureTime = 0.0;
  cv::Mat working;
  cv::Mat resized;
  std::vector<unsigned char> output;
  bool reported = false;

  while (running_.load() && !newFrame_.load()) std::this_thread::sleep_for(kFramePoll);
  if (running_.load()) {
    int cameraWidth = 0;
    int cameraHeight = 0;
    {
      std::lock_guard<std::mutex> lock(frameMutex_);
      cameraWidth = frame_.cols;
      cameraHeight = frame_.rows;
    }
    const int outputHeight =
        static_cast<int>(static_cast<float>(cameraHeight) / static_cast<float>(cameraWidth) *
                         static_cast<float>(outputWidth));
    try {
      output.resize(static_cast<size_t>(outputWidth) * static_cast<size_t>(outputHeight) * 3);
    } catch (const std::exception& e) {
      reportSkippedFrame(reported, e.what());
    }
    firstFrameTaken_.store(true);

    while (running_.load()) {
      std::this_thread::sleep_for(kFramePoll);
      if (!newFrame_.load()) continue;
      try {
        if (!takeFrame(working, captureTime)) continue;
        cv::flip(working, working, -1);  // upright and mirrored
        tracker_.track(working, result);
        if (faceState_) {
          state = faceState_->estimate(tracker_.hasMesh() ? tracker_.mesh() : nullptr, working.cols,
                                       working.rows, ++frameNumber, captureTime);
        }
        {
          std::lock_guard<std::mutex> lock(resultMutex_);
          resultSlot_ = result;
          faceStateSlot_ = state;
        }
        deliverImage(result, working, output, outputWidth, outputHeight, resized);
      } catch (const std::exception& e) {
        reportSkippedFrame(reported, e.what());
      }
    }
  }
  tracker_.setRoll(0.0f);
  newFrame_.store(false);
  processingActive_.store(false);
}

void FaceCapManager::deliverImage(FaceResult& result, cv::Mat& working,
                                  std::vector<unsigned char>& output, int outputWidth,
                                  int outputHeight, cv::Mat& resized) {
  if (result.hasFace) {
    const cv::Rect box(result.faceLeft, result.faceTop, result.faceRight - result.faceLeft + 1,
                       result.faceBottom - result.faceTop + 1);
    cv::rectangle(working, box, cv::Scalar(255, 0, 0), 2, cv::LINE_8, 0);
  }
  SessionImageCallback callback = imageCallback_.load();
  if (callback == nullptr || output.empty()) return;
  const cv::Mat* source = &working;
  if (working.cols != outputWidth || working.rows != outputHeight) {
    cv::resize(working, resized, cv::Size(outputWidth, outputHeight), 0, 0, cv::INTER_LINEAR);
    source = &resized;
  }
  const size_t rowBytes = static_cast<size_t>(outputWidth) * 3;
  for (int row = 0; row < outputHeight; ++row) {
    std::memcpy(output.data() + row * rowBytes, source->ptr(row), rowBytes);
  }
  callback(&result, output.data(), outputWidth, outputHeight, 3);
}

void FaceCapManager::outputLoop() {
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
    {
      std::lock_guard<std::mutex> lock(resultMutex_);
      if (resultSlot_.updated) {
        latest = resultSlot_;
        state = faceStateSlot_;
        resultSlot_.updated = false;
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
  }
  outputActive_.store(false);
}
