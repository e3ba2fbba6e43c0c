// The tracking session: the one object behind the exported interface.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "camera/vt_cap.h"
#include "face_state/face_state_estimator.h"
#include "session/face_result.h"
#include "session/face_tracker.h"
#include "session/frame_handoff.h"
#include "session/tracking_stages.h"
#include "vistrel/vistrel.h"

// The widths OpenFaceCap can deliver: at least 2 keeps a 4:3 image's height at 1 or more, at
// most 16384 keeps the output buffer within a webcam's range.
constexpr int kMinOutputWidth = 2;
constexpr int kMaxOutputWidth = 16384;

using SessionImageCallback = void (*)(const FaceResult* result, const unsigned char* image,
                                      int width, int height, int channels);
using SessionFaceDataCallback = void (*)(const FaceOpenData* data);
using SessionFaceStateCallback = void (*)(const VistrelFaceState* state);
// Told, for each record that carries a new result, how long ago that result's frame entered the
// camera sink (milliseconds). For measurements; called on the output thread.
using SessionLatencySink = void (*)(double milliseconds);

// Owns the camera, the face tracker, the newest frame and the newest result, and runs a capture
// session's two threads:
// - the processing thread sleeps until the camera's thread hands it a frame, tracks it (the
//   tracker's step), publishes the result and hands the image on;
// - the output thread sends a FaceOpenData about every 16 ms from the first frame on, and right
//   after it the VistrelFaceState of the same result.
// The face state (pose, expressions, gaze) is computed on the processing thread from the
// tracker's mesh and published with the result.
// The camera's thread only converts and stores frames. The threads meet in two guarded places
// (the frame handoff and the result slot) and in atomic flags.
//
// Ending a session: a close() from one of the session's own threads (a host callback calling
// Close) only asks the session to stop and returns; the last worker thread out stops the camera
// and joins the other. A close() from any other thread stops the camera and joins both. open()
// first waits for a session that is still ending.
class FaceCapManager {
 public:
  FaceCapManager();
  ~FaceCapManager();
  FaceCapManager(const FaceCapManager&) = delete;
  FaceCapManager& operator=(const FaceCapManager&) = delete;

  // Creates the detector and the landmark stage once. False when a network cannot be loaded;
  // the session then stays without models and open() answers VISTREL_OPEN_NOT_INITIALISED.
  bool createModels(int threads);
  // Puts other stages in place of the networks (tests); only while no session runs.
  void installModels(std::unique_ptr<DetectorStage> detector,
                     std::unique_ptr<LandmarkerStage> landmarker);
  bool modelsReady() const { return modelsReady_.load(); }

  // One of the VISTREL_OPEN_* codes.
  int open(int cameraIndex, int width, int height, int fps, int outputWidth);
  // Stops the camera and returns once both threads of the session have ended; from one of
  // those threads it only asks them to stop.
  void close();
  bool running() const { return running_.load(); }
  // Asks the running session's face state to take the next second of face frames as the
  // user's neutral; false (nothing asked) when no session runs. Any thread.
  bool requestCalibration();

  void setImageCallback(SessionImageCallback callback) { imageCallback_.store(callback); }
  void setFaceDataCallback(SessionFaceDataCallback callback) { faceDataCallback_.store(callback); }
  void setFaceStateCallback(SessionFaceStateCallback callback) {
    faceStateCallback_.store(callback);
  }
  void setLatencySink(SessionLatencySink sink) { latencySink_.store(sink); }

  // Both wait while a closing session's camera stops.
  int cameraList(char* buffer, int* length);
  int cameraCount();
  vtcamera::vtCap& camera() { return camera_; }

  // The camera's frame sink; reaches the session through sessionInstance.
  static void onFrame(const vtcamera::Frame& frame);

  // The tracking step the processing thread runs; only touched while no session runs.
  FaceTracker& tracker() { return tracker_; }
  // CPU the processing thread has spent inside the tracking step since this object was made
  // (nanoseconds; may be read while a session runs): what the loop around the step costs is
  // the thread's own CPU less this.
  std::int64_t trackingCpuNs() const { return trackingCpuNs_.load(std::memory_order_relaxed); }
  // The face state the processing thread computes (null if it could not be set up); only read
  // while no session runs.
  const FaceStateEstimator* faceState() const { return faceState_ ? &*faceState_ : nullptr; }

 private:
  void processingLoop(int outputWidth);
  void outputLoop();
  void deliverImage(const FaceResult& result, cv::Mat& working, int outputWidth, int outputHeight,
                    cv::Mat& resized);
  bool onWorkerThread();
  void stopCamera();
  void leaveSession();
  void joinThreads();
#if defined(_WIN32)
  void endThreadsAtUnload();
#endif

  std::atomic<bool> outputActive_{false};
  std::mutex resultMutex_;
  FaceResult resultSlot_;
  VistrelFaceState faceStateSlot_{};  // published with resultSlot_, under resultMutex_
  std::atomic<SessionFaceStateCallback> faceStateCallback_{nullptr};
  std::optional<FaceStateEstimator> faceState_;  // processing thread only
  std::atomic<bool> calibrationRequested_{false};
  std::atomic<SessionFaceDataCallback> faceDataCallback_{nullptr};
  std::atomic<SessionLatencySink> latencySink_{nullptr};
  vtcamera::vtCap camera_;
  FaceTracker tracker_;
  std::atomic<std::int64_t> trackingCpuNs_{0};
  std::atomic<bool> modelsReady_{false};
  std::atomic<bool> processingActive_{false};
  std::atomic<bool> running_{false};
  std::mutex cameraMutex_;   // the camera's open, stop, listing and counting
  bool cameraOpen_ = false;  // guarded by cameraMutex_
  std::atomic<int> workersActive_{0};
  std::mutex threadsMutex_;  // the two thread objects
  FrameHandoff handoff_;
  std::atomic<bool> cameraLost_{false};  // the stream ended by itself (device unplugged)
  std::atomic<bool> firstFrameTaken_{false};
  std::atomic<SessionImageCallback> imageCallback_{nullptr};
  std::thread processingThread_;
  std::thread outputThread_;
};

// The library's session object; set by its constructor, cleared by its destructor.
extern std::atomic<FaceCapManager*> sessionInstance;
