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
#include "diagnostics/status.h"
#include "session/frame_handoff.h"
#include "session/session_output.h"
#include "tracking/face_result.h"
#include "tracking/frame_pipeline.h"
#include "tracking/tracked_frame_rate.h"
#include "tracking/tracking_stages.h"
#include "vistrel/vistrel.h"

namespace vistrel {

// The widths OpenFaceCap can deliver: at least 2 keeps a 4:3 image's height at 1 or more, at
// most 16384 keeps the output buffer within a webcam's range.
constexpr int kMinOutputWidth = 2;
constexpr int kMaxOutputWidth = 16384;

// Owns the camera, the frame pipeline, the newest frame and the newest result, and runs a
// capture session's two threads:
// - the processing thread sleeps until the camera's thread hands it a frame, runs it through
//   the frame pipeline (tracking/frame_pipeline.h: the tracking step and the face state),
//   publishes the result and hands the image on;
// - the output thread sends a FaceOpenData about every 16 ms from the first frame on, and right
//   after it the VistrelFaceState of the same result.
// Both hand what they deliver to the session's output (session/session_output.h).
// The camera's thread only converts and stores frames, through a sink bound to this object; with
// a tracking rate (Init's fps=N) it first leaves out, unconverted, the frames that are not due. The
// threads meet in two guarded places (the frame handoff and the result slot) and in atomic flags.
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
  // Puts other stages in place of the networks (tests); refused while a session runs or ends.
  vistrel::Status installModels(std::unique_ptr<DetectorStage> detector,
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

  // Where the results go (null: nowhere); not owned, it outlives every session. Refused while a
  // session runs or ends.
  vistrel::Status setOutput(SessionOutput* output);

  // Both wait while a closing session's camera stops.
  int cameraList(char* buffer, int* length);
  int cameraCount();
  // The capture framework the camera uses from the next open() on (tests and tools use a
  // simulated one); refused while a session runs or ends.
  vistrel::Status useCameraBackend(std::shared_ptr<vistrel::camera::CaptureBackend> backend);

  // How the tracking step runs (Init's options); refused while a session runs or ends.
  vistrel::Status setTrackingOptions(const TrackingOptions& options);
  // The tracking step the processing thread runs (its options and counters); its detections()
  // may be read while a session runs.
  const FaceTracker& tracker() const { return pipeline_.tracker(); }
  // CPU the processing thread has spent inside the frame pipeline (the tracking step and the
  // face state) since this object was made (nanoseconds; may be read while a session runs):
  // what the loop around the pipeline costs is the thread's own CPU less this.
  std::int64_t trackingCpuNs() const { return trackingCpuNs_.load(std::memory_order_relaxed); }
  // The face state the processing thread computes (null if it could not be set up); only read
  // while no session runs.
  const FaceStateEstimator* faceState() const { return pipeline_.faceState(); }

 private:
  // The camera's frame sink, bound to this session when the camera opens.
  void onFrame(const vistrel::camera::Frame& frame);
  bool idle();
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
  SessionOutput* output_ = nullptr;   // set only while no session runs
  vistrel::camera::vtCap camera_;
  FramePipeline pipeline_;  // the processing thread's while a session runs
  std::atomic<bool> calibrationRequested_{false};
  std::atomic<std::int64_t> trackingCpuNs_{0};
  std::atomic<bool> modelsReady_{false};
  std::atomic<bool> processingActive_{false};
  std::atomic<bool> running_{false};
  std::mutex cameraMutex_;   // the camera's open, stop, listing and counting
  bool cameraOpen_ = false;  // guarded by cameraMutex_
  std::atomic<int> workersActive_{0};
  std::mutex threadsMutex_;  // the two thread objects
  FrameHandoff handoff_;
  TrackedFrameRate trackedRate_;         // the camera's thread; restarted before the camera opens
  std::atomic<bool> cameraLost_{false};  // the stream ended by itself (device unplugged)
  std::atomic<bool> firstFrameTaken_{false};
  std::thread processingThread_;
  std::thread outputThread_;
};

}  // namespace vistrel
