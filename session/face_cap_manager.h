// The tracking session: the one object behind the exported interface.
#pragma once

#include <atomic>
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
#include "session/tracking_stages.h"
#include "vistrel/vistrel.h"

using SessionImageCallback = void (*)(const FaceResult* result, const unsigned char* image,
                                      int width, int height, int channels);
using SessionFaceDataCallback = void (*)(const FaceOpenData* data);
using SessionFaceStateCallback = void (*)(const VistrelFaceState* state);

// Owns the camera, the face tracker, the newest frame and the newest result, and runs a capture
// session's two threads:
// - the processing thread tracks the newest frame (the tracker's step), publishes the result and
//   hands the image on;
// - the output thread sends a FaceOpenData about every 16 ms from the first frame on, and right
//   after it the VistrelFaceState of the same result.
// The face state (pose, expressions, gaze) is computed on the processing thread from the
// tracker's mesh and published with the result.
// The camera's thread only stores frames. The threads meet in two guarded places (the frame
// buffer and the result slot) and in atomic flags.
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
  // Stops the camera and returns once both threads of the session have ended.
  void close();
  bool running() const { return running_.load(); }

  void setImageCallback(SessionImageCallback callback) { imageCallback_.store(callback); }
  void setFaceDataCallback(SessionFaceDataCallback callback) { faceDataCallback_.store(callback); }
  void setFaceStateCallback(SessionFaceStateCallback callback) {
    faceStateCallback_.store(callback);
  }

  int cameraList(char* buffer, int* length) { return camera_.listCameras(buffer, length); }
  int cameraCount() { return camera_.countCameras(); }
  vtcamera::vtCap& camera() { return camera_; }

  // The camera's frame sink; reaches the session through sessionInstance.
  static void onFrame(const vtcamera::Frame& frame);

  // The tracking step the processing thread runs; only touched while no session runs.
  FaceTracker& tracker() { return tracker_; }
  // The face state the processing thread computes (null if it could not be set up); only read
  // while no session runs.
  const FaceStateEstimator* faceState() const { return faceState_ ? &*faceState_ : nullptr; }

 private:
  void processingLoop(int outputWidth);
  void outputLoop();
  bool takeFrame(cv::Mat& working, double& captureTime);
  void deliverImage(FaceResult& result, cv::Mat& working, std::vector<unsigned char>& output,
                    int outputWidth, int outputHeight, cv::Mat& resized);
  void joinThreads();
  bool onWorkerThread() const;
#if defined(_WIN32)
  void endThreadsAtUnload();
#endif

  std::atomic<bool> outputActive_{false};
  std::mutex resultMutex_;
  FaceResult resultSlot_;
  VistrelFaceState faceStateSlot_{};  // published with resultSlot_, under resultMutex_
  std::atomic<SessionFaceStateCallback> faceStateCallback_{nullptr};
  std::optional<FaceStateEstimator> faceState_;  // processing thread only
  std::atomic<SessionFaceDataCallback> faceDataCallback_{nullptr};
  vtcamera::vtCap camera_;
  FaceTracker tracker_;
  std::atomic<bool> modelsReady_{false};
  std::atomic<bool> processingActive_{false};
  std::atomic<bool> running_{false};
  bool cameraOpen_ = false;
  cv::Mat frame_;
  int frameChannels_ = 0;
  double frameTime_ = 0.0;  // the camera's timestamp of frame_, seconds
  std::atomic<bool> newFrame_{false};
  std::atomic<bool> cameraLost_{false};  // the stream ended by itself (device unplugged)
  std::atomic<bool> firstFrameTaken_{false};
  std::atomic<SessionImageCallback> imageCallback_{nullptr};
  std::mutex frameMutex_;
  std::thread processingThread_;
  std::thread outputThread_;
};

// The library's session object; set by its constructor, cleared by its destructor.
extern std::atomic<FaceCapManager*> sessionInstance;
