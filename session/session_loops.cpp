// The session's three threads at work: the camera's sink, the processing loop and the output
// loop (the session's lifecycle is in face_cap_manager.cpp).
#include <chrono>
#include <cstring>
#include <exception>

#include <opencv2/imgproc.hpp>

#if defined(__linux__)
#include <pthread.h>
#endif

#include "diagnostics/diagnostic.h"
#include "session/face_cap_manager.h"
#include "session/face_open_data.h"
#include "session/thread_cpu_time.h"

namespace vistrel {

namespace {

std::int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr auto kOutputPeriod = std::chrono::milliseconds(16);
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

void FaceCapManager::onFrame(const vistrel::camera::Frame& frame) {
  if (frame.endOfStream) {  // the device went away: no frame will come
    cameraLost_.store(true);
    return;
  }
  const int width = frame.width;
  const int height = frame.height;
  const int channels = frame.channels;
  // Only 1 to 4 bytes per pixel have a conversion; other frames are not stored at all.
  if (frame.data == nullptr || channels < 1 || channels > 4) return;
  if (width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide) return;
  if (frame.stride < static_cast<size_t>(width) * static_cast<size_t>(channels)) return;
  const std::int64_t arrivalNs = steadyNanoseconds();
  if (!trackedRate_.admit(frame.timestamp, arrivalNs)) return;
  handoff_.store(frame.data, width, height, channels, frame.stride,
                 frame.rows == vistrel::camera::RowOrder::bottomUp, {arrivalNs, frame.timestamp});
}

// Waits for each newest frame (the camera's thread wakes it), tracks it, publishes the result
// and hands the image on. Frames arriving meanwhile replace one another: only the newest counts.
void FaceCapManager::processingLoop(int outputWidth) {
  nameThisThread("vt-processing");
  FaceResult result;
  VistrelFaceState state{};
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
      if (calibrationRequested_.exchange(false)) pipeline_.calibrate();
      state = pipeline_.process(working, stamp.captureTime, result);
      trackingCpuNs_.fetch_add(threadCpuNanoseconds() - stepStart, std::memory_order_relaxed);
      result.frameArrivalNs = stamp.arrivalNs;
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
  pipeline_.tracker().setRoll(0.0f);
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
  if (output_ == nullptr || !output_->wantsImages() || outputHeight <= 0) return;
  const cv::Mat* source = &working;
  if (working.cols != outputWidth || working.rows != outputHeight) {
    cv::resize(working, resized, cv::Size(outputWidth, outputHeight), 0, 0, cv::INTER_LINEAR);
    source = &resized;
  }
  if (!source->isContinuous()) {
    source->copyTo(resized);
    source = &resized;
  }
  output_->onImage(result, source->data, outputWidth, outputHeight, 3);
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
    if (output_ == nullptr) continue;
    output_->onFaceData(data);
    // Right after the record of the same result, so a host can pair the two.
    output_->onFaceState(state);
    if (fresh) {
      output_->onLatency(static_cast<double>(steadyNanoseconds() - latest.frameArrivalNs) * 1e-6);
    }
  }
  outputActive_.store(false);
  leaveSession();
}

}  // namespace vistrel
