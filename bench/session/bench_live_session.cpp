// A live session on the built-in sample camera at 60 fps, 640 x 480, for a fixed time, in the
// settings hosts choose from: the process's CPU, the tracking threads' (processing and output)
// and the camera thread's (rendering the clip and converting each frame), per frame and as a
// share of one core; frames tracked and with a face; the latency from a frame entering the
// camera sink to the record that carries its result. Run it pinned to one core (taskset -c N)
// to read the shares as the share of that core.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "camera/sample/sample_camera.h"
#include "camera/sample/sample_clip.h"
#include "camera/sample/sample_portrait.h"
#include "camera/simulated/simulated_camera.h"
#include "sample/sample_clip.h"
#include "session/face_cap_manager.h"
#include "tracking/face_tracker.h"
#include "tracking/tracking_options.h"

namespace vistrel {

namespace {

using Clock = std::chrono::steady_clock;

// Seconds measured after the warm-up; VISTREL_LIVE_SECONDS overrides the default 10.
double measuredSeconds() {
  const char* text = std::getenv("VISTREL_LIVE_SECONDS");
  const double seconds = text != nullptr ? std::atof(text) : 0.0;
  return seconds > 0 ? seconds : 10.0;
}

const std::vector<cv::Mat>& clipFrames() {
  static const std::vector<cv::Mat> frames = [] {
    std::vector<cv::Mat> out;
    for (const SampleFrame& f : makeSampleClip(defaultSamplePortrait())) out.push_back(f.image);
    return out;
  }();
  return frames;
}

double processCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-3;
}

// CPU time of every thread of the process so far, summed by thread name (milliseconds).
std::map<std::string, double> threadCpuMs() {
  std::map<std::string, double> byName;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return byName;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const std::string dir = std::string("/proc/self/task/") + entry->d_name;
    std::string name;
    std::ifstream(dir + "/comm") >> name;
    double onCpuNs = 0;
    std::ifstream(dir + "/schedstat") >> onCpuNs;
    const bool session = name == "vt-processing" || name == "vt-output" || name == "vt-camera";
    byName[session ? name : "other"] += onCpuNs * 1e-6;
  }
  closedir(tasks);
  return byName;
}

double residentMb() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

double threadCpuNow() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

// The tracking step alone on the clip's frames, as CPU per frame on this thread: the floor the
// session's processing thread cannot go below.
double stepCpuMs(const TrackingOptions& options) {
  FaceTracker tracker;
  if (!tracker.createNetworks(1)) return 0;
  tracker.setOptions(options);
  FaceResult result;
  cv::Mat rgb;
  std::vector<cv::Mat> working;
  for (const cv::Mat& frame : clipFrames()) {
    cv::cvtColor(frame, rgb, cv::COLOR_BGR2RGB);
    cv::flip(rgb, rgb, 1);
    working.push_back(rgb.clone());
  }
  for (int k = 0; k < 10; ++k) tracker.track(working[k], result);
  const double begin = threadCpuNow();
  for (const cv::Mat& image : working) tracker.track(image, result);
  return (threadCpuNow() - begin) / static_cast<double>(working.size());
}

std::atomic<long> framesProcessed{0};
std::atomic<long> framesWithFace{0};
std::mutex latencyMutex;
std::vector<double> latencies;

// Counts the frames and keeps each result's latency.
struct CountingOutput final : SessionOutput {
  void onImage(const FaceResult& result, const unsigned char*, int, int, int) override {
    ++framesProcessed;
    if (result.hasFace) ++framesWithFace;
  }
  void onLatency(double ms) override {
    std::lock_guard<std::mutex> lock(latencyMutex);
    latencies.push_back(ms);
  }
};

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

// One camera for every mode, as a host's library keeps it: it frees the frames it kept when a
// mode's session closes it, and the next mode's warm-up renders them again.
std::shared_ptr<vistrel::camera::CaptureBackend> sampleCamera() {
  static const std::shared_ptr<vistrel::camera::CaptureBackend> camera =
      vistrel::camera::sample::makeSampleCamera();
  return camera;
}

// The sample camera as it was before it kept its frames: every frame rendered as it is played.
// For comparison only.
std::shared_ptr<vistrel::camera::CaptureBackend> renderingSampleCamera() {
  auto clip = std::make_shared<const vistrel::camera::sample::SampleClip>(
      vistrel::camera::sample::samplePortrait());
  vistrel::camera::simulated::SimulatedDevice device;
  device.name = vistrel::camera::sample::kSampleCameraName;
  device.formats = {{640, 480, "YUY2", 60}};
  device.frames = [clip](long n) {
    return clip->frame(static_cast<int>(n % vistrel::camera::sample::kSampleFrames)).image;
  };
  auto backend = std::make_shared<vistrel::camera::simulated::SimulatedBackend>();
  backend->addDevice(std::move(device));
  return backend;
}

// A whole loop of the clip (180 frames at 60 fps) before measuring, so that the figures are the
// camera's steady state, where every frame it keeps has been rendered once.
constexpr auto kWarmUp = std::chrono::seconds(3);

void runSession(benchmark::State& state, const char* initText,
                std::shared_ptr<vistrel::camera::CaptureBackend> camera) {
  const TrackingOptions options = parseTrackingOptions(initText);
  FaceCapManager session;
  if (clipFrames().empty() || !camera || !session.createModels(1)) {
    state.SkipWithError("the sample clip or the networks could not be loaded");
    return;
  }
  session.setTrackingOptions(options);
  session.useCameraBackend(std::move(camera));
  CountingOutput output;
  session.setOutput(&output);
  const double seconds = measuredSeconds();
  for (auto _ : state) {
    const double resident0 = residentMb();
    if (session.open(0, 640, 480, 60, 640) != VISTREL_OPEN_STARTED) {
      state.SkipWithError("the session did not start");
      return;
    }
    std::this_thread::sleep_for(kWarmUp);
    {
      std::lock_guard<std::mutex> lock(latencyMutex);
      latencies.clear();
    }
    const long frames0 = framesProcessed.load(), faces0 = framesWithFace.load();
    const long detections0 = session.tracker().detections();
    const long reacquisitions0 = session.tracker().reacquisitions();
    const std::int64_t stepNs0 = session.trackingCpuNs();
    const auto threads0 = threadCpuMs();
    const double cpu0 = processCpuMs();
    const auto wall0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = processCpuMs() - cpu0;
    const double wall = std::chrono::duration<double, std::milli>(Clock::now() - wall0).count();
    auto threads = threadCpuMs();
    const long frames = framesProcessed.load() - frames0;
    const long faces = framesWithFace.load() - faces0;
    const long detections = session.tracker().detections() - detections0;
    const long reacquisitions = session.tracker().reacquisitions() - reacquisitions0;
    const double stepMs = static_cast<double>(session.trackingCpuNs() - stepNs0) * 1e-6;
    std::vector<double> lat;
    {
      std::lock_guard<std::mutex> lock(latencyMutex);
      lat = latencies;
    }
    session.close();

    for (auto& entry : threads)
      entry.second -= threads0.count(entry.first) ? threads0.at(entry.first) : 0;
    const double perFrame = frames > 0 ? 1.0 / static_cast<double>(frames) : 0;
    const double tracking = threads["vt-processing"] + threads["vt-output"];
    state.counters["core_pct"] = 100 * cpu / wall;
    state.counters["cpu_ms_per_frame"] = cpu * perFrame;
    state.counters["tracking_core_pct"] = 100 * tracking / wall;
    state.counters["tracking_ms_per_frame"] = tracking * perFrame;
    state.counters["camera_core_pct"] = 100 * threads["vt-camera"] / wall;
    state.counters["processing_core_pct"] = 100 * threads["vt-processing"] / wall;
    state.counters["processing_ms_per_frame"] = threads["vt-processing"] * perFrame;
    state.counters["step_in_session_ms"] = stepMs * perFrame;
    state.counters["loop_ms_per_frame"] = (threads["vt-processing"] - stepMs) * perFrame;
    state.counters["output_core_pct"] = 100 * threads["vt-output"] / wall;
    state.counters["other_threads_core_pct"] = 100 * threads["other"] / wall;
    state.counters["tracked_per_s"] = frames / (wall * 1e-3);
    // Measured after the close, which frees the camera's kept frames: what the session keeps.
    state.counters["resident_growth_mb"] = residentMb() - resident0;
    state.counters["face_share"] = frames > 0 ? static_cast<double>(faces) / frames : 0;
    state.counters["detector_share"] = frames > 0 ? static_cast<double>(detections) / frames : 0;
    state.counters["reacquired_share"] =
        frames > 0 ? static_cast<double>(reacquisitions) / frames : 0;
    state.counters["latency_p50_ms"] = percentile(lat, 0.50);
    state.counters["latency_p95_ms"] = percentile(lat, 0.95);
  }
  state.counters["step_cpu_ms"] = stepCpuMs(options);
}

enum class Camera { sample, prerendered, rendering };

std::shared_ptr<vistrel::camera::CaptureBackend> cameraOf(Camera camera) {
  switch (camera) {
    case Camera::sample:
      return sampleCamera();
    case Camera::prerendered:
      // The clip's frames rendered before the session opens, as this benchmark played them
      // before it played the sample camera: the camera thread only hands them on.
      return vistrel::camera::simulated::makeSimulatedCamera("Live bench", clipFrames(), 60);
    case Camera::rendering:
      return renderingSampleCamera();
  }
  return nullptr;
}

struct LiveCase {
  const char* name;
  const char* initText;
  Camera camera;
};

// The settings hosts choose from on the sample camera, then two comparisons: the tracking
// threads without the sample camera's work beside them, and the camera as it was before.
constexpr LiveCase kCases[] = {
    {"liveSession/default", "", Camera::sample},
    {"liveSession/fps_30", "fps=30", Camera::sample},
    {"liveSession/detect_lost", "detect=lost", Camera::sample},
    {"liveSession/detect_lost_redetect_30", "detect=lost redetect=30", Camera::sample},
    {"liveSession/detect_lost_fps_30", "detect=lost fps=30", Camera::sample},
    {"prerenderedCamera/default", "", Camera::prerendered},
    {"prerenderedCamera/detect_lost_fps_30", "detect=lost fps=30", Camera::prerendered},
    {"renderingCamera/default", "", Camera::rendering},
};

}  // namespace

}  // namespace vistrel

int main(int argc, char** argv) {
  using namespace vistrel;
  for (const LiveCase& c : kCases) {
    benchmark::RegisterBenchmark(
        c.name, [c](benchmark::State& state) { runSession(state, c.initText, cameraOf(c.camera)); })
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kSecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
