// One neural network held by the inference engine, with its named inputs and outputs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace vistrel {

// Host tensor layouts, numbered as the model tables number them.
enum TensorLayout : int { kLayoutNHWC = 0, kLayoutNCHW = 1 };

// States: empty -> loaded (init) -> released. The runner is used by one thread at a time and
// never throws: engine errors become failure results and a diagnostic() message (which
// VISTREL_LOG lets through to standard error).
class ModelRunner {
 public:
  ModelRunner();
  ~ModelRunner();
  ModelRunner(const ModelRunner&) = delete;
  ModelRunner& operator=(const ModelRunner&) = delete;

  // Loads a model from bytes in memory (they must outlive the call only) to run on the CPU with
  // threadCount intra-op threads. False when the bytes are not a model the engine can load.
  bool init(const void* modelData, uint64_t modelLength, int threadCount);

  // Writes an 8-bit, 3-channel image already at the network's input size into input `name`:
  // value = (pixel - mean[c]) / divisor[c], channels in the image's own order, in the given
  // shape and layout. False (and nothing written) for an unknown name or an unfit image.
  bool setImageInput(const std::string& name, const cv::Mat& image, const float mean[3],
                     const float divisor[3], const std::vector<int>& shape, int layout);

  // Runs the network once. 0 on success, -1 on failure (not loaded, or the engine failed).
  int run();

  // The named output of the last run, flat, in storage order. Empty for an unknown name, before
  // a run and after release. The reference stays valid until the next run or release.
  const std::vector<float>& getOutput(const std::string& name);

  // Frees the engine session and the model; a second call does nothing.
  void release();

  bool loaded() const;
  int threadCount() const { return threadCount_; }  // the engine's intra-op threads, as init set

 private:
  struct Engine;
  std::unique_ptr<Engine> engine_;
  int threadCount_ = 1;
};

}  // namespace vistrel
