#include "landmarks/landmark_model.h"

#include <exception>

#include <opencv2/imgproc.hpp>

#include "models/embedded_models.h"

namespace vistrel {

namespace {

// Built once: the runner looks outputs up by std::string, and a name this long would otherwise
// allocate on every frame.
const std::string kInputName = "input_1";
const std::string kFaceFlagName = "conv_faceflag";
const std::string kMeshName = "output_mesh_identity";
const std::string kLipsName = "output_lips";
const std::string kLeftEyeName = "output_left_eye";
const std::string kRightEyeName = "output_right_eye";
const std::string kLeftIrisName = "output_left_iris";
const std::string kRightIrisName = "output_right_iris";

}  // namespace

LandmarkModel::LandmarkModel(int threads) : threads_(threads) {
  const EmbeddedModel model = landmarkModel();
  if (model.data != nullptr && model.size > 0) {
    runner_.init(model.data, model.size, threads_);
  }
}

LandmarkModel::~LandmarkModel() {
  runner_.release();
}

int LandmarkModel::infer(const cv::Mat& crop, DenseLandmarks& dense, float& score) {
  score = 0.0f;
  if (crop.empty() || crop.type() != CV_8UC3 || !runner_.loaded()) return 0;
  const float sx = static_cast<float>(crop.cols) / kInputSize;
  const float sy = static_cast<float>(crop.rows) / kInputSize;
  try {
    cv::resize(crop, resized_, cv::Size(kInputSize, kInputSize), 0, 0, cv::INTER_LINEAR);
  } catch (const std::exception&) {
    return 0;
  }
  // A failed run would leave the previous frame's outputs in place; never map those.
  if (!runner_.setImageInput(kInputName, resized_, inputMean_, inputDivisor_, inputShape_,
                             kLayoutNHWC) ||
      runner_.run() != 0) {
    return 0;
  }
  LandmarkOutputs outputs;
  outputs.faceFlag = &runner_.getOutput(kFaceFlagName);
  outputs.mesh = &runner_.getOutput(kMeshName);
  outputs.lips = &runner_.getOutput(kLipsName);
  outputs.leftEye = &runner_.getOutput(kLeftEyeName);
  outputs.rightEye = &runner_.getOutput(kRightEyeName);
  outputs.leftIris = &runner_.getOutput(kLeftIrisName);
  outputs.rightIris = &runner_.getOutput(kRightIrisName);
  decode(outputs, sx, sy, dense, score);
  return 0;
}

}  // namespace vistrel
