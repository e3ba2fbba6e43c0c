// A live session on the simulated camera streaming the sample clip at 60 fps, 640 x 480, for a
// fixed time: the process's CPU and each session thread's, per frame and as a share of one
// core; frames processed and with a face; the latency from a frame entering the camera sink to
// the record that carries its result. Run it pinned to one core (taskset -c N) to read the
// shares as the share of that core.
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

#include "camera/simulated/simulated_camera.h"
#include "sample/sample_clip.h"
#include "session/face_cap_manager.h"
#include "tracking/face_tracker.h"
#include "tracking/tracking_options.h"

namespace vistrel {

namespace {

using Clock = std::chrono::steady_clock;

// Seconds measured after a one-second warm-up; VISTREL_LIVE_SECONDS overrides the default 10.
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
    byName[name == "vt-processing" || name == "vt-output" ? name : "other"] += onCpuNs * 1e-6;
  }
  closedir(tasks);
  return byName;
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

void liveSession(benchmark::State& state, const char* initText) {
  const TrackingOptions options = parseTrackingOptions(initText);
  FaceCapManager session;
  if (clipFrames().empty() || !session.createModels(1)) {
    state.SkipWithError("the sample clip or the networks could not be loaded");
    return;
  }
  session.setTrackingOptions(options);
  session.useCameraBackend(
      vistrel::camera::simulated::makeSimulatedCamera("Live bench", clipFrames(), 60));
  CountingOutput output;
  session.setOutput(&output);
  const double seconds = measuredSeconds();
  for (auto _ : state) {
    if (session.open(0, 640, 480, 60, 640) != VISTREL_OPEN_STARTED) {
      state.SkipWithError("the session did not start");
      return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    {
      std::lock_guard<std::mutex> lock(latencyMutex);
      latencies.clear();
    }
    const long frames0 = framesProcessed.load(), faces0 = framesWithFace.load();
    const long detections0 = session.tracker().detections();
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
    state.counters["core_pct"] = 100 * cpu / wall;
    state.counters["cpu_ms_per_frame"] = cpu * perFrame;
    state.counters["processing_core_pct"] = 100 * threads["vt-processing"] / wall;
    state.counters["processing_ms_per_frame"] = threads["vt-processing"] * perFrame;
    state.counters["step_in_session_ms"] = stepMs * perFrame;
    state.counters["loop_ms_per_frame"] = (threads["vt-processing"] - stepMs) * perFrame;
    state.counters["output_core_pct"] = 100 * threads["vt-output"] / wall;
    state.counters["other_threads_core_pct"] = 100 * threads["other"] / wall;
    state.counters["frames_per_s"] = frames / (wall * 1e-3);
    state.counters["face_share"] = frames > 0 ? static_cast<double>(faces) / frames : 0;
    state.counters["detector_share"] = frames > 0 ? static_cast<double>(detections) / frames : 0;
    state.counters["latency_p50_ms"] = percentile(lat, 0.50);
    state.counters["latency_p95_ms"] = percentile(lat, 0.95);
  }
  state.counters["step_cpu_ms"] = stepCpuMs(options);
}

BENCHMARK_CAPTURE(liveSession, every_frame_detection, "")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(liveSession, low_cpu, "detect=lost")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

}  // namespace vistrel

BENCHMARK_MAIN();
