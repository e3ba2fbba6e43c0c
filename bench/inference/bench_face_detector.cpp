// The detector on a 640 x 480 frame, one thread: the whole detect() call, the runner's engine
// run alone, and the same network in ONNX Runtime's default session settings. Also the filling
// of each network's input tensor alone: the detector's 320 x 240 NCHW, the landmarks' 192 x 192
// NHWC.
// Targets: detect within 1.2 x the raw run; the raw run no slower than the defaults.
#include <benchmark/benchmark.h>
#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "inference/face_detector.h"
#include "models/embedded_models.h"

namespace vistrel {

namespace {

using Clock = std::chrono::steady_clock;

cv::Mat frame640x480() {
  cv::Mat image = cv::imread(std::string(VISTREL_TESTDATA_DIR) + "/astronaut.png");
  cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(40, 40, 40));
  if (!image.empty()) image(cv::Rect(0, 0, 480, 480)).copyTo(frame(cv::Rect(80, 0, 480, 480)));
  return frame;
}

// The detector network in ONNX Runtime's own settings but for the thread count.
struct DefaultSession {
  DefaultSession()
      : env(ORT_LOGGING_LEVEL_WARNING, "bench"),
        session(env, detectorModel().data, detectorModel().size, options()),
        input(3 * 240 * 320, 0.25f),
        value(Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), shape, 4)) {}

  static Ort::SessionOptions options() {
    Ort::SessionOptions plain;
    plain.SetIntraOpNumThreads(1);
    return plain;
  }

  void run() {
    const char* inputNames[] = {"input"};
    const char* outputNames[] = {"scores", "boxes"};
    auto outputs = session.Run(Ort::RunOptions{nullptr}, inputNames, &value, 1, outputNames, 2);
    benchmark::DoNotOptimize(outputs);
  }

  Ort::Env env;
  Ort::Session session;
  std::vector<float> input;
  const int64_t shape[4] = {1, 3, 240, 320};
  Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  Ort::Value value;
};

void BM_DetectorDetect(benchmark::State& state) {
  FaceDetector detector(1, 0.7f, 0.3f);
  const cv::Mat frame = frame640x480();
  std::vector<FaceBox> boxes;
  for (auto _ : state) detector.detect(frame, boxes, 1.1f, 0.0f);
  state.counters["faces"] = static_cast<double>(boxes.size());
}

void BM_DetectorRawRun(benchmark::State& state) {
  FaceDetector detector(1, 0.7f, 0.3f);
  std::vector<FaceBox> boxes;
  detector.detect(frame640x480(), boxes, 1.1f, 0.0f);  // input written once; runs only below
  ModelRunner& runner = detector.runner();
  for (auto _ : state) benchmark::DoNotOptimize(runner.run());
}

// ModelRunner::setImageInput alone, at the size, layout and normalisation a network takes.
void fillInput(benchmark::State& state, const EmbeddedModel& model, const char* name, int width,
               int height, int layout, const float mean[3], const float divisor[3]) {
  ModelRunner runner;
  if (model.data == nullptr || !runner.init(model.data, model.size, 1)) {
    state.SkipWithError("network not built in");
    return;
  }
  cv::Mat image;
  cv::resize(frame640x480(), image, cv::Size(width, height), 0, 0, cv::INTER_AREA);
  const std::vector<int> shape = layout == kLayoutNCHW ? std::vector<int>{1, 3, height, width}
                                                       : std::vector<int>{1, height, width, 3};
  const std::string input = name;
  for (auto _ : state)
    benchmark::DoNotOptimize(runner.setImageInput(input, image, mean, divisor, shape, layout));
}

void BM_SetImageInputDetectorNCHW(benchmark::State& state) {
  const float mean[3] = {127, 127, 127}, divisor[3] = {128, 128, 128};
  fillInput(state, detectorModel(), "input", 320, 240, kLayoutNCHW, mean, divisor);
}

void BM_SetImageInputLandmarksNHWC(benchmark::State& state) {
  const float mean[3] = {0, 0, 0}, divisor[3] = {255, 255, 255};
  fillInput(state, landmarkModel(), "input_1", 192, 192, kLayoutNHWC, mean, divisor);
}

void BM_OrtDefaultsRun(benchmark::State& state) {
  DefaultSession plain;
  for (auto _ : state) plain.run();
}

double millisecondsOf(const std::function<void()>& step) {
  auto start = Clock::now();
  step();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// The ratios come from the three steps taken in turn, so that a load change on the machine
// during the run affects all three alike.
void printRatios(int rounds) {
  FaceDetector detector(1, 0.7f, 0.3f);
  DefaultSession plain;
  const cv::Mat frame = frame640x480();
  std::vector<FaceBox> boxes;
  std::vector<double> detect, raw, defaults;
  for (int i = 0; i < rounds; ++i) {
    detect.push_back(millisecondsOf([&] { detector.detect(frame, boxes, 1.1f, 0.0f); }));
    raw.push_back(millisecondsOf([&] { detector.runner().run(); }));
    defaults.push_back(millisecondsOf([&] { plain.run(); }));
  }
  const double d = median(detect), r = median(raw), o = median(defaults);
  std::printf(
      "medians over %d interleaved rounds: detect %.3f ms, raw run %.3f ms, "
      "ORT defaults %.3f ms\n",
      rounds, d, r, o);
  std::printf(
      "detect / raw run = %.3f (target <= 1.2); raw run / ORT defaults = %.3f "
      "(target <= 1.0)\n",
      d / r, r / o);
}

}  // namespace

BENCHMARK(BM_DetectorDetect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectorRawRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrtDefaultsRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetImageInputDetectorNCHW)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetImageInputLandmarksNHWC)->Unit(benchmark::kMicrosecond);

}  // namespace vistrel

using namespace vistrel;

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printRatios(/*rounds=*/300);
  return 0;
}
