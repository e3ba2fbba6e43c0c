// Cost of the face state per tracked frame on one core: pose, expression coefficients and
// their filters together must stay under 0.05 ms.
#include <vector>

#include <benchmark/benchmark.h>

#include "face_state/face_state_estimator.h"
#include "tests/face_state/synthetic_face.h"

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

}  // namespace

BENCHMARK_MAIN();
