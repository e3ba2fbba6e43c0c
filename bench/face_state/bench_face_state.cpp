// Cost of the face state per tracked frame on one core: pose, expression coefficients and
// their filters together must stay under 0.05 ms, so the tracking step with the face state
// stays within 1.15 x the two raw network runs (bench_track_frame measures the step alone).
#include <algorithm>
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "face_state/face_state_estimator.h"
#include "sample/sample_clip.h"
#include "tests/face_state/synthetic_face.h"
#include "tracking/frame_pipeline.h"

namespace vistrel {

namespace {

// A head swaying through a second of frames, so the fits do not see one mesh over and over.
std::vector<synthetic::Mesh> swayingHead() {
  std::vector<synthetic::Mesh> meshes;
  const synthetic::FacePoints face = synthetic::canonicalFace();
  for (int i = 0; i < 30; ++i) {
    const double t = i / 30.0;
    meshes.push_back(synthetic::project(
        face, {{25.0 * (t - 0.5), 10.0 * t, -8.0 * t}, {3.0 * t, -2.0, -60.0 + 10.0 * t}}));
  }
  return meshes;
}

void BM_FaceStateFrame(benchmark::State& state) {
  const std::vector<synthetic::Mesh> meshes = swayingHead();
  FaceStateEstimator estimator = *FaceStateEstimator::create();
  uint32_t frame = 0;
  for (auto _ : state) {
    const synthetic::Mesh& mesh = meshes[frame % meshes.size()];
    ++frame;
    VistrelFaceState s =
        estimator.estimate(mesh.data(), synthetic::kWidth, synthetic::kHeight, frame, frame / 30.0);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_FaceStateFrame);

void BM_HeadPoseOnly(benchmark::State& state) {
  const std::vector<synthetic::Mesh> meshes = swayingHead();
  const HeadPoseSolver solver;
  size_t i = 0;
  for (auto _ : state) {
    HeadPose pose =
        solver.solve(meshes[i++ % meshes.size()].data(), synthetic::kWidth, synthetic::kHeight);
    benchmark::DoNotOptimize(pose);
  }
}
BENCHMARK(BM_HeadPoseOnly);

void BM_FilterOnly(benchmark::State& state) {
  FaceStateFilter filter = *FaceStateFilter::create(FaceStateFilterParams());
  VistrelFaceState s{};
  s.hasFace = 1;
  int i = 0;
  for (auto _ : state) {
    s.yaw = static_cast<float>(i++ % 20);
    filter.apply(s, 1.0 / 30);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_FilterOnly);

// The tracking step on the sample clip's still frame with and without the face state after it,
// alternated in one loop so that a change of load weighs on both alike; medians compared.
void BM_TrackingStepWithFaceState(benchmark::State& state) {
  FramePipeline pipeline;
  FaceTracker& tracker = pipeline.tracker();
  if (!tracker.createNetworks(1)) {
    state.SkipWithError("built without the networks");
    return;
  }
  const std::vector<SampleFrame> clip = makeSampleClip(defaultSamplePortrait());
  cv::Mat rgb;
  cv::cvtColor(clip.back().image, rgb, cv::COLOR_BGR2RGB);
  FaceResult result;
  std::vector<double> alone, together;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    auto begin = Clock::now();
    tracker.track(rgb, result);
    alone.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    begin = Clock::now();
    VistrelFaceState s = pipeline.process(rgb, result);
    benchmark::DoNotOptimize(s);
    together.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["step_ms"] = median(alone);
  state.counters["with_state_ms"] = median(together);
  state.counters["ratio"] = median(together) / median(alone);
}
BENCHMARK(BM_TrackingStepWithFaceState)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

}  // namespace vistrel

BENCHMARK_MAIN();
