#include <algorithm>
#include <cmath>

#include "landmarks/landmark_filter.h"

namespace vistrel {

namespace {
// Keeps the ratio finite when the previous output is 0.
constexpr float kRatioGuard = 0.000001f;
// An estimate further than this from its input is dropped for the input itself.
constexpr float kJumpLimit = 200.0f;
}  // namespace

void ScalarSmootherBank::seed(const float* input, int count) {
  const size_t size = count > 0 ? static_cast<size_t>(count) : 0;
  initialized_ = 1;
  previous_.assign(input, input + size);
  variance_.assign(size, 1.0f);
  speed_.assign(size, 0.0f);
}

void ScalarSmootherBank::update(const float* input, float* output, int count,
                                const SmootherSettings& settings) {
  if (!initialized_ || count != channelCount()) seed(input, count);
  if (count <= 0) return;

  const SmootherParameters& params = settings.parameters();
  const float frequency = params.frequency;
  const float minCutoff = params.minCutoff;
  const float beta = params.beta;
  const float linearSpeedWeight = params.linearSpeedWeight;
  const float quadraticSpeedWeight = params.quadraticSpeedWeight;
  const float processNoise = params.processNoise;
  const float speedAlpha = settings.speedAlpha();
  // The outputs are gathered in previous_ and copied out afterwards: with no store through
  // `output` in the loop, input and output may be the same array and the loop still vectorizes
  // (the jump rule is written as selects for the same reason).
  const float* __restrict in = input;
  float* __restrict variance = variance_.data();
  float* __restrict previous = previous_.data();
  float* __restrict speed = speed_.data();
  for (int i = 0; i < count; ++i) {
    const float x = in[i];
    const float p = previous[i];
    const float s = ((x - p) * frequency) * speedAlpha + (1.0f - speedAlpha) * speed[i];
    speed[i] = s;
    const float cutoff =
        (std::fabs(s) * linearSpeedWeight + (s * quadraticSpeedWeight) * s) * beta + minCutoff;
    const float alpha = smoothingFactor(frequency, cutoff);
    // The low-passed value relative to the previous output drives the Kalman prediction.
    const float ratio = ((1.0f - alpha) * p + x * alpha) / (p + kRatioGuard);
    const float priorVariance = variance[i];
    const float predicted = (priorVariance * ratio) * ratio + processNoise;
    const float gain = predicted / (predicted + 1.0f);
    const float estimate = (x - p * ratio) * gain + p * ratio;
    const bool jumped = (estimate > x + kJumpLimit) | (x - kJumpLimit > estimate);
    variance[i] = jumped ? priorVariance : (1.0f - gain) * predicted;
    previous[i] = jumped ? x : estimate;
  }
  std::copy(previous, previous + count, output);
}

}  // namespace vistrel
