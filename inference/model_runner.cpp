#include "inference/model_runner.h"
#include "diagnostics/diagnostic.h"
#include "inference/image_tensor_writer.h"

#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <exception>
#include <sstream>

namespace vistrel {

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
// Nor is the use of that suppression worth a report: the tools' own standard error stays theirs.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() {
  return "print_suppressions=0";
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
  ImageTensorWriter imageWriter;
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
  void bind(RunnerTensor& tensor, Ort::Value& value, const int64_t* shape, size_t rank) {
    if (value && std::equal(tensor.shape.begin(), tensor.shape.end(), shape, shape + rank)) return;
    value = Ort::Value{nullptr};
    tensor.shape.assign(shape, shape + rank);
    tensor.values.assign(static_cast<size_t>(elementCount(tensor.shape)), 0.0f);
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

bool ModelRunner::init(const void* modelData, uint64_t modelLength, int threadCount) {
  release();
  threadCount_ = threadCount;
  if (modelData == nullptr || modelLength == 0) {
    report("init: no model bytes given");
    return false;
  }
  try {
    auto engine = std::make_unique<Engine>();
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(threadCount_);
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
        engine->bind(output, engine->outputValues[i], output.modelShape.data(),
                     output.modelShape.size());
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
  // Checked in place, so that a steady frame size allocates nothing here.
  const int64_t rows = image.rows, cols = image.cols;
  const int64_t fitting[4] = {1, layout == kLayoutNCHW ? 3 : rows,
                              layout == kLayoutNCHW ? rows : cols,
                              layout == kLayoutNCHW ? cols : 3};
  if (!std::equal(shape.begin(), shape.end(), fitting, fitting + 4)) {
    report("setImageInput: shape " + shapeText(std::vector<int64_t>(shape.begin(), shape.end())) +
           " does not hold a " + std::to_string(cols) + "x" + std::to_string(rows) +
           " image in layout " + (layout == kLayoutNCHW ? "NCHW" : "NHWC"));
    return false;
  }
  bool fitsModel = input.modelShape.size() == 4;
  for (size_t i = 0; fitsModel && i < 4; ++i)
    fitsModel = input.modelShape[i] <= 0 || input.modelShape[i] == fitting[i];
  if (!fitsModel) {
    report("setImageInput: input \"" + name + "\" takes " + shapeText(input.modelShape) + ", not " +
           shapeText(std::vector<int64_t>(fitting, fitting + 4)));
    return false;
  }
  try {
    engine_->bind(input, engine_->inputValues[index], fitting, 4);
  } catch (const std::exception& error) {
    report(std::string("setImageInput: ") + error.what());
    return false;
  }
  if (layout == kLayoutNCHW)
    engine_->imageWriter.writePlanar(image, mean, divisor, input.values.data());
  else
    engine_->imageWriter.writeInterleaved(image, mean, divisor, input.values.data());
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

}  // namespace vistrel
