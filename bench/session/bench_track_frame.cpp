// The tracking step against the two raw network runs it contains, the cost of acquiring a
// leaning face, and a long session's memory.
// Everything runs on one thread, as the library runs its session.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "camera/simulated/simulated_camera.h"
#include "inference/model_runner.h"
#include "models/embedded_models.h"
#include "sample/sample_clip.h"
#include "session/face_cap_manager.h"
#include "tracking/face_tracker.h"

namespace vistrel {

namespace {

using Clock = std::chrono::steady_clock;

double medianMs(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

template <typename Body>
double timeMs(Body body) {
  const auto begin = Clock::now();
  body();
  return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

// The still frame of the sample clip (one upright face), built once: the benchmark enters its
// function several times and building the whole clip each time took a third of its run.
const cv::Mat& stillFrame() {
  static const cv::Mat still = makeSampleClip(defaultSamplePortrait()).back().image;
  return still;
}

// The still frame on a canvas of the given size.
cv::Mat faceFrame(int width, int height) {
  const cv::Mat& still = stillFrame();
  cv::Mat canvas(height, width, CV_8UC3, cv::Scalar::all(90));
  const double scale = static_cast<double>(height) / still.rows;
  cv::Mat scaled;
  cv::resize(still, scaled, cv::Size(), scale, scale, cv::INTER_LINEAR);
  scaled.copyTo(canvas(cv::Rect((width - scaled.cols) / 2, 0, scaled.cols, scaled.rows)));
  cv::Mat rgb;
  cv::cvtColor(canvas, rgb, cv::COLOR_BGR2RGB);
  return rgb;
}

// The two networks run raw, their inputs already in place: what the tracking step cannot avoid.
class RawRuns {
 public:
  RawRuns() {
    const float detectorMean[3] = {127, 127, 127}, detectorDivisor[3] = {128, 128, 128};
    const float landmarkMean[3] = {0, 0, 0}, landmarkDivisor[3] = {255, 255, 255};
    const EmbeddedModel d = detectorModel(), l = landmarkModel();
    ready_ =
        detector_.init(d.data, d.size, 1) && landmarks_.init(l.data, l.size, 1) &&
        detector_.setImageInput("input", cv::Mat(240, 320, CV_8UC3, cv::Scalar::all(100)),
                                detectorMean, detectorDivisor, {1, 3, 240, 320}, kLayoutNCHW) &&
        landmarks_.setImageInput("input_1", cv::Mat(192, 192, CV_8UC3, cv::Scalar::all(100)),
                                 landmarkMean, landmarkDivisor, {1, 192, 192, 3}, kLayoutNHWC);
  }
  bool ready() const { return ready_; }
  double runMs() {
    return timeMs([&] {
      detector_.run();
      landmarks_.run();
    });
  }

 private:
  ModelRunner detector_;
  ModelRunner landmarks_;
  bool ready_ = false;
};

// Each iteration times one tracking step and, right after it, one pair of raw runs, so that a
// change of load on the machine weighs on both alike; the ratio compares their medians.
void trackFrame(benchmark::State& state) {
  const cv::Mat image =
      faceFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  FaceTracker tracker;
  RawRuns raw;
  if (!tracker.createNetworks(1) || !raw.ready()) {
    state.SkipWithError("the networks could not be loaded");
    return;
  }
  FaceResult result;
  tracker.track(image, result);  // the first frame picks the face
  std::vector<double> trackTimes, rawTimes;
  for (auto _ : state) {
    trackTimes.push_back(timeMs([&] { tracker.track(image, result); }));
    state.PauseTiming();
    rawTimes.push_back(raw.runMs());
    state.ResumeTiming();
  }
  const double track = medianMs(trackTimes);
  const double rawRuns = medianMs(rawTimes);
  state.counters["track_ms"] = track;
  state.counters["raw_runs_ms"] = rawRuns;
  state.counters["ratio"] = rawRuns > 0 ? track / rawRuns : 0;
  state.counters["has_face"] = result.hasFace;
}
BENCHMARK(trackFrame)
    ->Args({640, 480})
    ->Args({1280, 720})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// Acquiring a face that leans by 25 degrees (the sample clip's first frame) against following
// it: the acquisition frame adds the extra landmark runs on turned crops. Each iteration forgets
// the face, tracks the frame twice and times both steps.
void acquisitionFrame(benchmark::State& state) {
  const std::vector<SampleFrame> clip = makeSampleClip(defaultSamplePortrait());
  FaceTracker tracker;
  if (clip.empty() || !tracker.createNetworks(1)) {
    state.SkipWithError("the portrait or the networks could not be loaded");
    return;
  }
  cv::Mat image;
  cv::cvtColor(clip.front().image, image, cv::COLOR_BGR2RGB);
  FaceResult result;
  std::vector<double> acquiring, following;
  int runs = 0;
  for (auto _ : state) {
    tracker.reset();
    acquiring.push_back(timeMs([&] { tracker.track(image, result); }));
    runs = tracker.lastStep().landmarkRuns;
    following.push_back(timeMs([&] { tracker.track(image, result); }));
  }
  state.counters["acquisition_ms"] = medianMs(acquiring);
  state.counters["following_ms"] = medianMs(following);
  state.counters["acquisition_landmark_runs"] = runs;
  state.counters["has_face"] = result.hasFace;
}
BENCHMARK(acquisitionFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// What the turned looks for a leaning face cost: an acquisition frame with no face at all
// (the upright look and the four turned ones find nothing) against the same frame with the
// turned looks left out, and the portrait leaning by 60 degrees (found only by a turned look).
void leaningFaceLooks(benchmark::State& state) {
  const std::vector<SampleFrame> clip = makeSampleClip(defaultSamplePortrait());
  FaceTracker tracker;
  if (clip.empty() || !tracker.createNetworks(1)) {
    state.SkipWithError("the portrait or the networks could not be loaded");
    return;
  }
  const cv::Mat empty(kSampleHeight, kSampleWidth, CV_8UC3, cv::Scalar(90, 90, 90));
  cv::Mat leaning;
  const cv::Point2f centre(0.5f * kSampleWidth, 0.5f * kSampleHeight);
  cv::warpAffine(clip.back().image, leaning, cv::getRotationMatrix2D(centre, 60.0, 1.0),
                 empty.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(90, 90, 90));
  cv::cvtColor(leaning, leaning, cv::COLOR_BGR2RGB);
  TrackingOptions upright;
  upright.lookForLeaningFaces = false;
  FaceResult result;
  std::vector<double> withLooks, withoutLooks, leaningFace;
  int looks = 0, runs = 0;
  for (auto _ : state) {
    tracker.setOptions(TrackingOptions());
    tracker.reset();
    withLooks.push_back(timeMs([&] { tracker.track(empty, result); }));
    tracker.reset();
    leaningFace.push_back(timeMs([&] { tracker.track(leaning, result); }));
    looks = tracker.lastStep().turnedLooks;
    runs = tracker.lastStep().landmarkRuns;
    tracker.setOptions(upright);
    tracker.reset();
    withoutLooks.push_back(timeMs([&] { tracker.track(empty, result); }));
  }
  state.counters["no_face_ms"] = medianMs(withLooks);
  state.counters["no_face_upright_only_ms"] = medianMs(withoutLooks);
  state.counters["leaning_60_ms"] = medianMs(leaningFace);
  state.counters["leaning_60_turned_looks"] = looks;
  state.counters["leaning_60_landmark_runs"] = runs;
}
BENCHMARK(leaningFaceLooks)->Unit(benchmark::kMillisecond)->MinTime(2.0);

long residentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::atomic<long> framesProcessed{0};
struct CountingOutput final : SessionOutput {
  void onImage(const FaceResult&, const unsigned char*, int, int, int) override {
    ++framesProcessed;
  }
};

// A running session over 10,000 tracked frames: resident memory after the first 1,000 and at
// the end.
void sessionMemory(benchmark::State& state) {
  const long total = state.range(0);
  cv::Mat bgr;
  cv::cvtColor(faceFrame(640, 480), bgr, cv::COLOR_RGB2BGR);
  FaceCapManager session;
  if (!session.createModels(1)) {
    state.SkipWithError("the networks could not be loaded");
    return;
  }
  session.useCameraBackend(vistrel::camera::simulated::makeSimulatedCamera("memory", {bgr}, 240));
  CountingOutput output;
  session.setOutput(&output);
  for (auto _ : state) {
    framesProcessed = 0;
    if (session.open(0, 640, 480, 60, 640) != VISTREL_OPEN_STARTED) {
      state.SkipWithError("the session did not start");
      return;
    }
    long warm = 0;
    while (framesProcessed.load() < total) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (warm == 0 && framesProcessed.load() >= total / 10) warm = residentKilobytes();
    }
    const long end = residentKilobytes();
    session.close();
    state.counters["rss_after_warmup_kb"] = warm;
    state.counters["rss_at_end_kb"] = end;
    state.counters["growth_kb"] = end - warm;
  }
}
BENCHMARK(sessionMemory)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

}  // namespace vistrel

BENCHMARK_MAIN();
