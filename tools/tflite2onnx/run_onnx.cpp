// Runs an ONNX model once (or many times, for timing) with ONNX Runtime on one thread, the way
// the library runs its networks: raw float32 input files in, one raw float32 file per output out.
//
//   vistrel-run-onnx --model M.onnx [--output-dir DIR] [--runs N] [--save-optimized O.onnx]
//                    INPUT.f32...
//
// One input file per model input, in the model's input order. Outputs go to DIR/<name>.f32.
// With --runs N the model runs N times and the median and minimum run times are printed.
// --save-optimized writes the graph as ONNX Runtime rewrote it (to count layout reorders).
#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Options {
  std::string model;
  std::string outputDir;
  int runs = 1;
  std::string optimizedModel;
  std::vector<std::string> inputs;
};

bool parseArguments(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--model" && hasValue) {
      options.model = argv[++i];
    } else if (arg == "--output-dir" && hasValue) {
      options.outputDir = argv[++i];
    } else if (arg == "--save-optimized" && hasValue) {
      options.optimizedModel = argv[++i];
    } else if (arg == "--runs" && hasValue) {
      options.runs = std::atoi(argv[++i]);
    } else if (!arg.empty() && arg[0] == '-') {
      return false;
    } else {
      options.inputs.push_back(arg);
    }
  }
  return !options.model.empty() && options.runs > 0;
}

std::vector<float> readFloats(const std::string& path, size_t count) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) throw std::runtime_error("cannot open " + path);
  const std::streamoff bytes = file.tellg();
  if (bytes != static_cast<std::streamoff>(count * sizeof(float)))
    throw std::runtime_error(path + " holds " + std::to_string(bytes) + " bytes, expected " +
                             std::to_string(count * sizeof(float)));
  std::vector<float> values(count);
  file.seekg(0);
  file.read(reinterpret_cast<char*>(values.data()), bytes);
  return values;
}

void writeFloats(const std::string& path, const float* data, size_t count) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(data),
             static_cast<std::streamsize>(count * sizeof(float)));
  if (!file) throw std::runtime_error("cannot write " + path);
}

Ort::SessionOptions singleThreadOptions(const std::string& optimizedModel) {
  Ort::SessionOptions options;
  if (!optimizedModel.empty()) options.SetOptimizedModelFilePath(optimizedModel.c_str());
  options.SetIntraOpNumThreads(1);
  options.SetInterOpNumThreads(1);
  options.SetExecutionMode(ORT_SEQUENTIAL);
  options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
  // Spinning threads would only steal time from the caller on a single-threaded session.
  options.AddConfigEntry("session.intra_op.allow_spinning", "0");
  options.AddConfigEntry("session.inter_op.allow_spinning", "0");
  return options;
}

int run(const Options& options) {
  Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "vistrel-run-onnx");
  Ort::Session session(env, options.model.c_str(), singleThreadOptions(options.optimizedModel));
  Ort::AllocatorWithDefaultOptions allocator;

  const size_t inputCount = session.GetInputCount();
  if (options.inputs.size() != inputCount)
    throw std::runtime_error("the model has " + std::to_string(inputCount) + " inputs, " +
                             std::to_string(options.inputs.size()) + " files given");
  std::vector<std::string> inputNames, outputNames;
  std::vector<std::vector<float>> inputData;
  std::vector<Ort::Value> inputValues;
  const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  for (size_t i = 0; i < inputCount; ++i) {
    inputNames.push_back(session.GetInputNameAllocated(i, allocator).get());
    const std::vector<int64_t> shape =
        session.GetInputTypeInfo(i).GetTensorTypeAndShapeInfo().GetShape();
    const size_t count = std::accumulate(shape.begin(), shape.end(), size_t{1},
                                         [](size_t a, int64_t d) { return a * size_t(d); });
    inputData.push_back(readFloats(options.inputs[i], count));
    inputValues.push_back(Ort::Value::CreateTensor<float>(memory, inputData.back().data(), count,
                                                          shape.data(), shape.size()));
  }
  for (size_t i = 0; i < session.GetOutputCount(); ++i)
    outputNames.push_back(session.GetOutputNameAllocated(i, allocator).get());
  std::vector<const char*> inputPointers, outputPointers;
  for (const auto& name : inputNames) inputPointers.push_back(name.c_str());
  for (const auto& name : outputNames) outputPointers.push_back(name.c_str());

  std::vector<double> milliseconds;
  std::vector<Ort::Value> outputs;
  for (int r = 0; r < options.runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    outputs = session.Run(Ort::RunOptions{nullptr}, inputPointers.data(), inputValues.data(),
                          inputValues.size(), outputPointers.data(), outputPointers.size());
    const std::chrono::duration<double, std::milli> spent =
        std::chrono::steady_clock::now() - start;
    milliseconds.push_back(spent.count());
  }

  if (!options.outputDir.empty()) {
    for (size_t i = 0; i < outputs.size(); ++i) {
      const size_t count = outputs[i].GetTensorTypeAndShapeInfo().GetElementCount();
      writeFloats(options.outputDir + "/" + outputNames[i] + ".f32",
                  outputs[i].GetTensorData<float>(), count);
    }
  }
  if (options.runs > 1) {
    std::sort(milliseconds.begin(), milliseconds.end());
    std::printf("runs=%d median_ms=%.3f min_ms=%.3f\n", options.runs,
                milliseconds[milliseconds.size() / 2], milliseconds.front());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseArguments(argc, argv, options)) {
    std::cerr << "usage: vistrel-run-onnx --model M.onnx [--output-dir DIR] [--runs N] "
                 "[--save-optimized O.onnx] INPUT.f32...\n";
    return 2;
  }
  try {
    return run(options);
  } catch (const std::exception& error) {
    std::cerr << "vistrel-run-onnx: " << error.what() << "\n";
    return 1;
  }
}
