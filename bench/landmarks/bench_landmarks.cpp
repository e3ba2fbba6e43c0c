// The landmark stage against the bare network run it wraps, and the point filter.
// Targets: the stage within 1.15 x the raw run; smoothing 70 points under 5 us.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "inference/model_runner.h"
#include "landmarks/face_landmarker.h"
#include "landmarks/landmark_filter.h"
#include "landmarks/landmark_layout.h"
#include "models/embedded_models.h"

namespace vistrel {

namespace {

constexpr double kStageOverRawLimit = 1.15;
constexpr double kSmoothPointsLimitNs = 5000.0;

// A crop around the face of the test portrait, in the session's RGB order.
cv::Mat faceCrop(int side) {
  const cv::Mat image =
      cv::imread(std::string(VISTREL_TESTDATA_DIR) + "/astronaut.png", cv::IMREAD_COLOR);
  if (image.empty()) return cv::Mat(side, side, CV_8UC3, cv::Scalar(90, 120, 160));
  cv::Mat crop;
  cv::cvtColor(image(cv::Rect(126, 25, 200, 200)), crop, cv::COLOR_BGR2RGB);
  if (crop.cols != side) cv::resize(crop, crop, cv::Size(side, side), 0, 0, cv::INTER_AREA);
  return crop;
}

// The landmark network on its own runner, fed a prepared 192 x 192 input as the stage feeds it.
class RawNetwork {
 public:
  RawNetwork() : input_(faceCrop(192)) {
    const EmbeddedModel model = landmarkModel();
    loaded_ = model.data != nullptr && runner_.init(model.data, model.size, 1);
  }
  bool loaded() const { return loaded_; }
  int run() {
    runner_.setImageInput(name_, input_, mean_, divisor_, shape_, kLayoutNHWC);
    return runner_.run();
  }

 private:
  ModelRunner runner_;
  bool loaded_ = false;
  const cv::Mat input_;
  const float mean_[3] = {0, 0, 0};
  const float divisor_[3] = {255, 255, 255};
  const std::vector<int> shape_ = {1, 192, 192, 3};
  const std::string name_ = "input_1";
};

void BM_RawLandmarkNetwork(benchmark::State& state) {
  RawNetwork raw;
  if (!raw.loaded()) {
    state.SkipWithError("built without the landmark network");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(raw.run());
}
BENCHMARK(BM_RawLandmarkNetwork)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_FaceLandmarkerRun(benchmark::State& state) {
  FaceLandmarker landmarker(1);
  if (!landmarker.ready()) {
    state.SkipWithError("built without the landmark network");
    return;
  }
  const cv::Mat crop = faceCrop(200);
  cv::Point3f points[kOutputPointCount];
  for (auto _ : state) {
    landmarker.run(crop, points, 0.8f);
    benchmark::DoNotOptimize(points[0]);
  }
}
BENCHMARK(BM_FaceLandmarkerRun)->Unit(benchmark::kMillisecond)->MinTime(2.0);

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// The verdict: the two runs alternate, so that a busy machine slows both alike, and the
// medians are compared.
void BM_StageOverRaw(benchmark::State& state) {
  RawNetwork raw;
  FaceLandmarker landmarker(1);
  if (!raw.loaded() || !landmarker.ready()) {
    state.SkipWithError("built without the landmark network");
    return;
  }
  const cv::Mat crop = faceCrop(200);
  cv::Point3f points[kOutputPointCount];
  std::vector<double> rawMs;
  std::vector<double> stageMs;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(raw.run());
    const auto t1 = Clock::now();
    landmarker.run(crop, points, 0.8f);
    benchmark::DoNotOptimize(points[0]);
    const auto t2 = Clock::now();
    rawMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    stageMs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  state.counters["raw_ms"] = median(rawMs);
  state.counters["stage_ms"] = median(stageMs);
  state.counters["ratio"] = median(stageMs) / median(rawMs);
}
BENCHMARK(BM_StageOverRaw)->Unit(benchmark::kMillisecond)->MinTime(4.0);

void BM_SmoothPoints70(benchmark::State& state) {
  LandmarkFilter filter;
  std::vector<cv::Point2f> points(70);
  float jitter = 0.0f;
  for (auto _ : state) {
    jitter = jitter > 1.0f ? 0.0f : jitter + 0.25f;
    for (int i = 0; i < 70; ++i) points[i] = cv::Point2f(200.0f + i + jitter, 150.0f + i);
    filter.smoothPoints(points.data(), 70);
    benchmark::DoNotOptimize(points.data());
  }
}
BENCHMARK(BM_SmoothPoints70)->Unit(benchmark::kMicrosecond);

// Console output as usual, keeping each benchmark's time per iteration for the verdict.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With repetitions, the median stands for the benchmark.
      const bool usable = run.run_type == Run::RT_Iteration || run.aggregate_name == "median";
      if (run.error_occurred || !usable) continue;
      const std::string name = run.run_name.function_name;
      nanoseconds[name] = run.GetAdjustedRealTime() * toNanoseconds(run.time_unit);
      const auto ratio = run.counters.find("ratio");
      if (ratio != run.counters.end()) ratios[name] = ratio->second.value;
    }
  }
  std::map<std::string, double> nanoseconds;
  std::map<std::string, double> ratios;

 private:
  static double toNanoseconds(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kSecond:
        return 1e9;
      case benchmark::kMillisecond:
        return 1e6;
      case benchmark::kMicrosecond:
        return 1e3;
      default:
        return 1.0;
    }
  }
};

double find(const std::map<std::string, double>& values, const std::string& name) {
  const auto found = values.find(name);
  return found == values.end() ? -1.0 : found->second;
}

}  // namespace

}  // namespace vistrel

using namespace vistrel;

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  bool met = true;
  const double raw = find(reporter.nanoseconds, "BM_RawLandmarkNetwork");
  const double stage = find(reporter.nanoseconds, "BM_FaceLandmarkerRun");
  if (raw > 0 && stage > 0) {
    std::printf("landmark stage %.3f ms, raw network %.3f ms (separate runs)\n", stage / 1e6,
                raw / 1e6);
  }
  const double ratio = find(reporter.ratios, "BM_StageOverRaw");
  if (ratio > 0) {
    std::printf("landmark stage / raw network, alternating medians: %.3f x (limit %.2f)\n", ratio,
                kStageOverRawLimit);
    met = met && ratio <= kStageOverRawLimit;
  }
  const double smooth = find(reporter.nanoseconds, "BM_SmoothPoints70");
  if (smooth > 0) {
    std::printf("smoothPoints, 70 points: %.3f us (limit %.1f)\n", smooth / 1e3,
                kSmoothPointsLimitNs / 1e3);
    met = met && smooth <= kSmoothPointsLimitNs;
  }
  std::printf("%s\n", met ? "speed targets met" : "SPEED TARGET MISSED");
  return met ? 0 : 1;
}
