#include "inference/model_runner.h"
#include "diagnostics/diagnostic.h"

#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <exception>
#include <sstream>

namespace {

// One environment per process: ONNX Runtime allows only one, and it must outlive every session.
// It is never destroyed, so no session can meet a dead environment during static teardown or
// library unload; the first caller creates it (a function-local static is thread-safe).
Ort::Env& sharedEnvironment() {
  static Ort::Env* environment = new Ort::Env(ORT_LOGGING_LEVEL_WARNING, "vistrel");
  return *environment;
}

void report(const std::string& what) {
  vistrel::diagnostic(vistrel::DiagnosticLevel::error, "inference", what);
}

std::string shapeText(const std::vector<int64_t>& shape) {
  std::ostringstream text;
  text << '[';
  for (size_t i = 0; i < shape.size(); ++i) text << (i ? ", " : "") << shape[i];
  text << ']';
  return text.str();
}

int64_t elementCount(const std::vector<int64_t>& shape) {
  int64_t count = 1;
  for (int64_t extent : shape) count *= extent;
  return count;
}

const std::vector<float> kNoValues;

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// ONNX Runtime keeps one small allocation of its own until the process ends (with or without a
// destroyed environment); that is not a leak of ours, so LeakSanitizer is told to skip it.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libonnxruntime.so\n";
}
#endif

// One input or output of the network. `values` is the runner's own buffer; the engine sees it
// through a view in Engine::inputValues / outputValues, made once per shape and kept for every
// run.
struct RunnerTensor {
  std::string name;
  std::vector<int64_t> modelShape;  // as the model declares it; -1 for a free extent
  bool isFloat = false;
  std::vector<int64_t> shape;  // of the current view
  std::vector<float> values;
};

struct ModelRunner::Engine {
  Ort::Session session{nullptr};
  Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  Ort::RunOptions runOptions;
  std::vector<RunnerTensor> inputs;
  std::vector<RunnerTensor> outputs;
  // Parallel to inputs / outputs, in the form Session::Run takes them.
  std::vector<const char*> inputNames;
  std::vector<const char*> outputNames;
  std::vector<Ort::Value> inputValues;
  std::vector<Ort::Value> outputValues;
  bool haveResults = false;

  // Index of the named input or output of a loaded engine; -1, reported for `operation`, when
  // there is no engine or no such tensor.
  static int find(const Engine* engine, bool input, const std::string& name,
                  const char* operation) {
    if (engine == nullptr) {
      report(std::string(operation) + ": no model loaded");
      return -1;
    }
    const std::vector<RunnerTensor>& tensors = input ? engine->inputs : engine->outputs;
    for (size_t i = 0; i < tensors.size(); ++i)
      if (tensors[i].name == name) return static_cast<int>(i);
    report(std::string(operation) + ": the model has no " + (input ? "input" : "output") +
           " named \"" + name + "\"");
    return -1;
  }

  // A view over the runner's buffer, remade only when the shape changes.
  void bind(RunnerTensor& tensor, Ort::Value& value, const std::vector<int64_t>& shape) {
    if (value && tensor.shape == shape) return;
    value = Ort::Value{nullptr};
    tensor.shape = shape;
    tensor.values.assign(static_cast<size_t>(elementCount(shape)), 0.0f);
    value = Ort::Value::CreateTensor<float>(memory, tensor.values.data(), tensor.values.size(),
                                            tensor.shape.data(), tensor.shape.size());
  }
};

namespace {

std::vector<RunnerTensor> describe(const Ort::Session& session, bool inputs) {
  Ort::AllocatorWithDefaultOptions allocator;
  size_t count = inputs ? session.GetInputCount() : session.GetOutputCount();
  std::vector<RunnerTensor> tensors(count);
  for (size_t i = 0; i < count; ++i) {
    RunnerTensor& tensor = tensors[i];
    tensor.name = (inputs ? session.GetInputNameAllocated(i, allocator)
                          : session.GetOutputNameAllocated(i, allocator))
                      .get();
    Ort::TypeInfo type = inputs ? session.GetInputTypeInfo(i) : session.GetOutputTypeInfo(i);
    if (type.GetONNXType() != ONNX_TYPE_TENSOR) continue;
    auto info = type.GetTensorTypeAndShapeInfo();
    tensor.isFloat = info.GetElementType() == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
    tensor.modelShape = info.GetShape();
  }
  return tensors;
}

bool fullyKnown(const std::vector<int64_t>& shape) {
  return std::all_of(shape.begin(), shape.end(), [](int64_t extent) { return extent > 0; });
}

}  // namespace

ModelRunner::ModelRunner() = default;

ModelRunner::~ModelRunner() {
  release();
}

bool ModelRunner::init(const void* modelData, uint64_t modelLength, int forwardType,
                       int threadCount, int mode) {
  release();
  // Only the CPU exists behind this runner; the forward type is kept for the owners' records.
  forwardType_ = forwardType;
  threadCount_ = threadCount;
  mode_ = mode;
  if (modelData == nullptr || modelLength == 0) {
    report("init: no model bytes given");
    return false;
  }
  try {
    auto engine = std::make_unique<Engine>();
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(this->threadCount());
    options.SetInterOpNumThreads(1);
    // Spinning would keep a core busy between frames for no gain at one frame per camera tick.
    options.AddConfigEntry("session.intra_op.allow_spinning", "0");
    options.AddConfigEntry("session.inter_op.allow_spinning", "0");
    options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
    engine->session =
        Ort::Session(sharedEnvironment(), modelData, static_cast<size_t>(modelLength), options);

    engine->inputs = describe(engine->session, /*inputs=*/true);
    engine->outputs = describe(engine->session, /*inputs=*/false);
    engine->inputValues.resize(engine->inputs.size());
    engine->outputValues.resize(engine->outputs.size());
    for (const RunnerTensor& input : engine->inputs)
      engine->inputNames.push_back(input.name.c_str());
    for (size_t i = 0; i < engine->outputs.size(); ++i) {
      RunnerTensor& output = engine->outputs[i];
      engine->outputNames.push_back(output.name.c_str());
      // Outputs of known shape are written straight into the runner's buffers; the others are
      // allocated by the engine and copied after each run.
      if (output.isFloat && fullyKnown(output.modelShape))
        engine->bind(output, engine->outputValues[i], output.modelShape);
    }
    engine_ = std::move(engine);
    return true;
  } catch (const std::exception& error) {
    report(std::string("init: the engine cannot load this model: ") + error.what());
    return false;
  }
}

bool ModelRunner::setImageInput(const std::string& name, const cv::Mat& image, const float mean[3],
                                const float divisor[3], const std::vector<int>& shape, int layout) {
  const int index = Engine::find(engine_.get(), /*input=*/true, name, "setImageInput");
  if (index < 0) return false;
  RunnerTensor& input = engine_->inputs[index];
  if (!input.isFloat) {
    report("setImageInput: input \"" + name + "\" is not a float tensor");
    return false;
  }
  if (image.empty() || image.type() != CV_8UC3) {
    report("setImageInput: the image must be non-empty, 8-bit, 3 channels");
    return false;
  }
  if (layout != kLayoutNCHW && layout != kLayoutNHWC) {
    report("setImageInput: unknown layout " + std::to_string(layout));
    return false;
  }
  const int64_t rows = image.rows, cols = image.cols;
  const std::vector<int64_t> fitting = layout == kLayoutNCHW
                                           ? std::vector<int64_t>{1, 3, rows, cols}
                                           : std::vector<int64_t>{1, rows, cols, 3};
  const std::vector<int64_t> requested(shape.begin(), shape.end());
  if (requested != fitting) {
    report("setImageInput: shape " + shapeText(requested) + " does not hold a " +
           std::to_string(cols) + "x" + std::to_string(rows) + " image in layout " +
           (layout == kLayoutNCHW ? "NCHW" : "NHWC"));
    return false;
  }
  bool fitsModel = input.modelShape.size() == requested.size();
  for (size_t i = 0; fitsModel && i < requested.size(); ++i)
    fitsModel = input.modelShape[i] <= 0 || input.modelShape[i] == requested[i];
  if (!fitsModel) {
    report("setImageInput: input \"" + name + "\" takes " + shapeText(input.modelShape) + ", not " +
           shapeText(requested));
    return false;
  }
  try {
    engine_->bind(input, engine_->inputValues[index], requested);
  } catch (const std::exception& error) {
    report(std::string("setImageInput: ") + error.what());
    return false;
  }

  // (pixel - mean) * (1 / divisor) for all 256 byte values, so the loops below only look up.
  float table[3][256];
  for (int c = 0; c < 3; ++c) {
    const float normal = 1.0f / divisor[c];
    for (int p = 0; p < 256; ++p) table[c][p] = (static_cast<float>(p) - mean[c]) * normal;
  }
  float* out = input.values.data();
  const size_t plane = static_cast<size_t>(rows * cols);
  for (int y = 0; y < image.rows; ++y) {
    const unsigned char* pixel = image.ptr<unsigned char>(y);
    if (layout == kLayoutNCHW) {
      float* r0 = out + static_cast<size_t>(y) * cols;
      float* r1 = r0 + plane;
      float* r2 = r1 + plane;
      for (int x = 0; x < image.cols; ++x, pixel += 3) {
        r0[x] = table[0][pixel[0]];
        r1[x] = table[1][pixel[1]];
        r2[x] = table[2][pixel[2]];
      }
    } else {
      float* row = out + static_cast<size_t>(y) * cols * 3;
      for (int x = 0; x < image.cols * 3; x += 3) {
        row[x] = table[0][pixel[x]];
        row[x + 1] = table[1][pixel[x + 1]];
        row[x + 2] = table[2][pixel[x + 2]];
      }
    }
  }
  hostLayout_ = layout;
  return true;
}

int ModelRunner::run() {
  if (!loaded()) {
    report("run: no model loaded");
    return -1;
  }
  Engine& engine = *engine_;
  engine.haveResults = false;
  for (size_t i = 0; i < engine.inputs.size(); ++i) {
    if (!engine.inputValues[i]) {
      report("run: input \"" + engine.inputs[i].name + "\" was never set");
      return -1;
    }
  }
  try {
    engine.session.Run(engine.runOptions, engine.inputNames.data(), engine.inputValues.data(),
                       engine.inputValues.size(), engine.outputNames.data(),
                       engine.outputValues.data(), engine.outputValues.size());
    for (size_t i = 0; i < engine.outputs.size(); ++i) {
      RunnerTensor& output = engine.outputs[i];
      if (output.isFloat && fullyKnown(output.modelShape)) continue;  // already in place
      Ort::Value& produced = engine.outputValues[i];
      if (produced.IsTensor() && produced.GetTensorTypeAndShapeInfo().GetElementType() ==
                                     ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
        const float* begin = produced.GetTensorData<float>();
        output.shape = produced.GetTensorTypeAndShapeInfo().GetShape();
        output.values.assign(begin, begin + elementCount(output.shape));
      } else {
        output.values.clear();
      }
      produced = Ort::Value{nullptr};  // let the engine allocate it afresh next run
    }
  } catch (const std::exception& error) {
    report(std::string("run: ") + error.what());
    return -1;
  }
  engine.haveResults = true;
  return 0;
}

const std::vector<float>& ModelRunner::getOutput(const std::string& name) {
  const int index = Engine::find(engine_.get(), /*input=*/false, name, "getOutput");
  if (index < 0) return kNoValues;
  // Engine outputs are plain row-major in the model's own order, whatever the input layout.
  if (!engine_->haveResults) return kNoValues;
  return engine_->outputs[index].values;
}

void ModelRunner::release() {
  engine_.reset();
}

bool ModelRunner::loaded() const {
  return engine_ != nullptr;
}

int ModelRunner::threadCount() const {
  return mode_ != -1 ? mode_ : threadCount_;
}
