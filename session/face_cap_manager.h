// The tracking session: the one object behind the exported interface.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "camera/vt_cap.h"
#include "diagnostics/status.h"
#include "session/callback_gate.h"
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
// How long open() waits for the threads of an earlier session that are still inside a host
// callback before it answers VISTREL_OPEN_STILL_ENDING.
constexpr int kEndingWaitMs = 1000;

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
// Ending a session never waits on the host: close() closes the callback gate (no call into the
// output begins after it), stops the camera and joins the workers that were not inside a call
// into the output; a worker still inside one ends by itself once the host lets it return. From
// one of the session's own threads (a host callback calling Close) close() only closes the gate
// and the last worker out stops the camera. open() waits, at most kEndingWaitMs, for workers of
// earlier sessions that are still inside a call. Opened from inside a callback, the new session
// cannot wait for the thread it is called on: its processing thread waits for the earlier
// workers instead, before it touches the pipeline.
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
  // Stops the camera and returns once the session's threads have ended, but for a thread that
  // is inside a call into the output: it is left to finish that call. From one of those threads
  // it only asks them to stop.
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
  // Set on the session's worker threads, whatever session they belong to.
  static thread_local bool onSessionWorker;
  // One session's worker threads: its number and how many of them are still running.
  struct Run {
    explicit Run(std::uint64_t n) : number(n) {}
    const std::uint64_t number;
    std::atomic<int> active{2};
  };
  void processingLoop(std::shared_ptr<Run> run, int outputWidth);
  void outputLoop(std::shared_ptr<Run> run);
  bool current(const Run& run) const;
  bool waitForEarlierWorkers(const Run& run);
  void deliverImage(const Run& run, const FaceResult& result, cv::Mat& working, int outputWidth,
                    int outputHeight, cv::Mat& resized);
  int startWorkers(int outputWidth);
  void stopCamera();
  void stopCameraOf(std::uint64_t session);
  void leaveSession(Run& run);
  // Until at most `remaining` workers of any session still run; false after `limit`.
  bool waitForWorkers(std::chrono::milliseconds limit, int remaining = 0);
  void joinAll();
#if defined(_WIN32)
  void endThreadsAtUnload();
#endif

  std::mutex resultMutex_;
  FaceResult resultSlot_;
  VistrelFaceState faceStateSlot_{};  // published with resultSlot_, under resultMutex_
  SessionOutput* output_ = nullptr;   // set only while no session runs
  vistrel::camera::vtCap camera_;
  FramePipeline pipeline_;  // the processing thread's while a session runs
  std::atomic<bool> calibrationRequested_{false};
  std::atomic<std::int64_t> trackingCpuNs_{0};
  std::atomic<bool> modelsReady_{false};
  std::atomic<bool> running_{false};
  std::mutex cameraMutex_;                 // the camera's open, stop, listing and counting
  bool cameraOpen_ = false;                // guarded by cameraMutex_
  std::uint64_t cameraSession_ = 0;        // the session that opened it; guarded by cameraMutex_
  std::atomic<std::uint64_t> session_{0};  // number of the newest session
  std::uint64_t sessionsStarted_ = 0;
  CallbackGate gate_;
  std::mutex endedMutex_;
  std::condition_variable workerEnded_;
  int liveWorkers_ = 0;      // worker threads of any session still running; under endedMutex_
  std::mutex threadsMutex_;  // the thread objects
  FrameHandoff handoff_;
  TrackedFrameRate trackedRate_;         // the camera's thread; restarted before the camera opens
  std::atomic<bool> cameraLost_{false};  // the stream ended by itself (device unplugged)
  std::atomic<bool> firstFrameTaken_{false};
  std::thread processingThread_;
  std::thread outputThread_;
  // Workers of ended sessions that were inside a call into the output when their session was
  // closed; joined by the next open() or the next session's processing thread.
  std::vector<std::thread> ending_;
};

}  // namespace vistrel
