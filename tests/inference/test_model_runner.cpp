// ModelRunner over ONNX Runtime: preprocessing, names, bad models, lifecycle, and the embedded
// detector against the file it was made from.
#include <gtest/gtest.h>
#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "inference/model_runner.h"
#include "models/embedded_models.h"
#include "support/stderr_diagnostics.h"

namespace vistrel {

namespace {

const float kDetectorMean[3] = {127, 127, 127};
const float kDetectorDivisor[3] = {128, 128, 128};
const float kLandmarkMean[3] = {0, 0, 0};
const float kLandmarkDivisor[3] = {255, 255, 255};

std::vector<char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The identity network echoes its input "x" as "y", so the tests read back what was written.
class IdentityRunner : public testing::Test {
 protected:
  void SetUp() override {
    model_ = readFile(VISTREL_IDENTITY_MODEL);
    ASSERT_FALSE(model_.empty()) << VISTREL_IDENTITY_MODEL;
    ASSERT_TRUE(runner_.init(model_.data(), model_.size(), 1));
  }

  std::vector<float> roundTrip(const cv::Mat& image, const float mean[3], const float divisor[3],
                               int layout) {
    std::vector<int> shape = layout == kLayoutNCHW ? std::vector<int>{1, 3, image.rows, image.cols}
                                                   : std::vector<int>{1, image.rows, image.cols, 3};
    EXPECT_TRUE(runner_.setImageInput("x", image, mean, divisor, shape, layout));
    EXPECT_EQ(runner_.run(), 0);
    return runner_.getOutput("y");
  }

  std::vector<char> model_;
  ModelRunner runner_;
};

}  // namespace

TEST_F(IdentityRunner, PreprocessingMapsPixelsAsEachNetworkExpects) {
  struct Case {
    const char* network;
    const float* mean;
    const float* divisor;
    float at255, at0, at128;
  } cases[] = {{"detector", kDetectorMean, kDetectorDivisor, 1.0f, -0.9921875f, 0.0078125f},
               {"landmarks", kLandmarkMean, kLandmarkDivisor, 1.0f, 0.0f, 128.0f / 255.0f}};
  cv::Mat image(1, 3, CV_8UC3);
  image.at<cv::Vec3b>(0, 0) = {255, 255, 255};
  image.at<cv::Vec3b>(0, 1) = {0, 0, 0};
  image.at<cv::Vec3b>(0, 2) = {128, 128, 128};
  for (const Case& c : cases) {
    std::vector<float> out = roundTrip(image, c.mean, c.divisor, kLayoutNHWC);
    ASSERT_EQ(out.size(), 9u) << c.network;
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_EQ(out[0 + ch], c.at255) << c.network;
      EXPECT_EQ(out[3 + ch], c.at0) << c.network;
      EXPECT_FLOAT_EQ(out[6 + ch], c.at128) << c.network;
    }
  }
}

TEST_F(IdentityRunner, ChannelsKeepTheImageOrderInBothLayouts) {
  // 2 x 2 image; channel c of pixel p holds 10 * p + c, with per-channel means 0, 1, 2.
  cv::Mat image(2, 2, CV_8UC3);
  for (int p = 0; p < 4; ++p)
    for (int c = 0; c < 3; ++c) image.at<cv::Vec3b>(p / 2, p % 2)[c] = 10 * p + c;
  const float mean[3] = {0, 1, 2};
  const float one[3] = {1, 1, 1};

  std::vector<float> nchw = roundTrip(image, mean, one, kLayoutNCHW);
  std::vector<float> nhwc = roundTrip(image, mean, one, kLayoutNHWC);
  ASSERT_EQ(nchw.size(), 12u);
  ASSERT_EQ(nhwc.size(), 12u);
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(nchw[0 * 4 + p], 10 * p) << "pixel " << p;
    EXPECT_EQ(nchw[1 * 4 + p], 10 * p) << "pixel " << p;
    EXPECT_EQ(nchw[2 * 4 + p], 10 * p) << "pixel " << p;
    EXPECT_EQ(nhwc[p * 3 + 0], 10 * p) << "pixel " << p;
    EXPECT_EQ(nhwc[p * 3 + 1], 10 * p) << "pixel " << p;
    EXPECT_EQ(nhwc[p * 3 + 2], 10 * p) << "pixel " << p;
  }
}

TEST_F(IdentityRunner, RowPaddingOfTheImageIsSkipped) {
  cv::Mat wide(3, 5, CV_8UC3, cv::Scalar(7, 8, 9));
  wide(cv::Rect(1, 0, 3, 3)).setTo(cv::Scalar(1, 2, 3));
  const float zero[3] = {0, 0, 0};
  const float one[3] = {1, 1, 1};
  std::vector<float> out = roundTrip(wide(cv::Rect(1, 0, 3, 3)), zero, one, kLayoutNCHW);
  ASSERT_EQ(out.size(), 27u);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(out[i], 1.0f);
    EXPECT_EQ(out[9 + i], 2.0f);
    EXPECT_EQ(out[18 + i], 3.0f);
  }
}

// Wide enough for the vectorized loops' full steps and an odd remainder, cut from a wider image so
// that rows are padded, with a different mean and divisor per channel.
TEST_F(IdentityRunner, EveryValueOfAPaddedOddWidthImageIsNormalisedInBothLayouts) {
  const int rows = 5, cols = 37;
  cv::Mat wide(rows, cols + 6, CV_8UC3);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < wide.cols; ++x)
      for (int c = 0; c < 3; ++c)
        wide.at<cv::Vec3b>(y, x)[c] = static_cast<unsigned char>((y * 71 + x * 13 + c * 97) % 256);
  const cv::Mat image = wide(cv::Rect(5, 0, cols, rows));
  ASSERT_FALSE(image.isContinuous());
  const float mean[3] = {123.675f, 116.28f, 103.53f};
  const float divisor[3] = {58.395f, 57.12f, 57.375f};
  for (int layout : {kLayoutNCHW, kLayoutNHWC}) {
    const std::vector<float> out = roundTrip(image, mean, divisor, layout);
    ASSERT_EQ(out.size(), static_cast<size_t>(rows * cols * 3)) << "layout " << layout;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < cols; ++x)
        for (int c = 0; c < 3; ++c) {
          const float expected = (image.at<cv::Vec3b>(y, x)[c] - mean[c]) / divisor[c];
          const size_t at = layout == kLayoutNCHW ? static_cast<size_t>((c * rows + y) * cols + x)
                                                  : static_cast<size_t>((y * cols + x) * 3 + c);
          ASSERT_FLOAT_EQ(out[at], expected)
              << "layout " << layout << ", pixel " << x << "," << y << ", channel " << c;
        }
  }
}

TEST_F(IdentityRunner, RefusesUnknownNamesAndUnfitImages) {
  cv::Mat image(2, 2, CV_8UC3, cv::Scalar::all(1));
  const float zero[3] = {0, 0, 0};
  const float one[3] = {1, 1, 1};
  struct Case {
    const char* what;
    std::string name;
    cv::Mat image;
    std::vector<int> shape;
    int layout;
    const char* message;
  } cases[] = {
      {"unknown input", "nope", image, {1, 3, 2, 2}, kLayoutNCHW, "no input named \"nope\""},
      {"empty image", "x", cv::Mat(), {1, 3, 2, 2}, kLayoutNCHW, "non-empty"},
      {"grey image", "x", cv::Mat(2, 2, CV_8UC1), {1, 1, 2, 2}, kLayoutNCHW, "3 channels"},
      {"shape of another size", "x", image, {1, 3, 4, 4}, kLayoutNCHW, "does not hold"},
      {"shape in the other layout", "x", image, {1, 2, 2, 3}, kLayoutNCHW, "does not hold"},
      {"unknown layout", "x", image, {1, 3, 2, 2}, 7, "unknown layout"},
  };
  for (const Case& c : cases) {
    enableDiagnosticsOnStderr();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(runner_.setImageInput(c.name, c.image, zero, one, c.shape, c.layout)) << c.what;
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
  }
  // Nothing was ever written, so there is nothing to run.
  enableDiagnosticsOnStderr();
  testing::internal::CaptureStderr();
  EXPECT_EQ(runner_.run(), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("never set"), std::string::npos);
  EXPECT_TRUE(runner_.getOutput("y").empty());

  EXPECT_EQ(roundTrip(image, zero, one, kLayoutNCHW).size(), 4u * 3);
  enableDiagnosticsOnStderr();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(runner_.getOutput("nope").empty());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no output named \"nope\""),
            std::string::npos);
}

TEST_F(IdentityRunner, ReleaseTwiceAndUseAfterReleaseAreHarmless) {
  EXPECT_TRUE(runner_.loaded());
  runner_.release();
  runner_.release();
  EXPECT_FALSE(runner_.loaded());
  cv::Mat image(2, 2, CV_8UC3);
  const float one[3] = {1, 1, 1};
  enableDiagnosticsOnStderr();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(runner_.setImageInput("x", image, one, one, {1, 3, 2, 2}, kLayoutNCHW));
  EXPECT_EQ(runner_.run(), -1);
  EXPECT_TRUE(runner_.getOutput("y").empty());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no model loaded"), std::string::npos);
  // Loadable again after a release.
  EXPECT_TRUE(runner_.init(model_.data(), model_.size(), 1));
  EXPECT_EQ(roundTrip(image, one, one, kLayoutNHWC).size(), 12u);
}

TEST(ModelRunnerLoad, BytesTheEngineCannotParseAreRefused) {
  const std::string garbage = "this is not an ONNX model, just some text";
  const std::vector<char> truncated = [] {
    std::vector<char> model = readFile(VISTREL_IDENTITY_MODEL);
    model.resize(model.size() / 2);
    return model;
  }();
  struct Case {
    const char* what;
    const void* data;
    size_t size;
  } cases[] = {{"text", garbage.data(), garbage.size()},
               {"truncated model", truncated.data(), truncated.size()},
               {"no bytes", nullptr, 0}};
  for (const Case& c : cases) {
    ModelRunner runner;
    enableDiagnosticsOnStderr();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(runner.init(c.data, c.size, 1)) << c.what;
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[inference]: init"), std::string::npos)
        << c.what;
    EXPECT_FALSE(runner.loaded()) << c.what;
    enableDiagnosticsOnStderr();
    testing::internal::CaptureStderr();
    EXPECT_EQ(runner.run(), -1) << c.what;
    testing::internal::GetCapturedStderr();
  }
}

TEST(ModelRunnerLoad, KeepsTheThreadCountItWasLoadedWith) {
  EmbeddedModel model = detectorModel();
  for (const int threads : {1, 2, 3}) {
    ModelRunner runner;
    ASSERT_TRUE(runner.init(model.data, model.size, threads));
    EXPECT_EQ(runner.threadCount(), threads);
  }
}

// The detector as embedded: weights no longer listed as inputs, results as the original file's.
class EmbeddedDetector : public testing::Test {
 protected:
  static cv::Mat networkInput() {
    cv::Mat image = cv::imread(std::string(VISTREL_TESTDATA_DIR) + "/astronaut.png");
    cv::Mat resized;
    if (!image.empty()) cv::resize(image, resized, cv::Size(320, 240));
    return resized;
  }

  static void runDetector(ModelRunner& runner, const cv::Mat& input) {
    ASSERT_TRUE(runner.setImageInput("input", input, kDetectorMean, kDetectorDivisor,
                                     {1, 3, 240, 320}, kLayoutNCHW));
    ASSERT_EQ(runner.run(), 0);
  }
};

TEST_F(EmbeddedDetector, HasTheSingleInputNamedInput) {
  EmbeddedModel model = detectorModel();
  ASSERT_NE(model.data, nullptr);
  Ort::Env env(ORT_LOGGING_LEVEL_ERROR, "test");
  Ort::Session session(env, model.data, model.size, Ort::SessionOptions());
  ASSERT_EQ(session.GetInputCount(), 1u);
  Ort::AllocatorWithDefaultOptions allocator;
  EXPECT_STREQ(session.GetInputNameAllocated(0, allocator).get(), "input");
  ASSERT_EQ(session.GetOutputCount(), 2u);
  EXPECT_STREQ(session.GetOutputNameAllocated(0, allocator).get(), "scores");
  EXPECT_STREQ(session.GetOutputNameAllocated(1, allocator).get(), "boxes");
}

TEST_F(EmbeddedDetector, OutputsHaveOneRowPerPrior) {
  EmbeddedModel model = detectorModel();
  ModelRunner runner;
  ASSERT_TRUE(runner.init(model.data, model.size, 1));
  runDetector(runner, cv::Mat(240, 320, CV_8UC3, cv::Scalar(90, 120, 200)));
  EXPECT_EQ(runner.getOutput("scores").size(), 8840u);
  EXPECT_EQ(runner.getOutput("boxes").size(), 17680u);
}

TEST_F(EmbeddedDetector, MatchesTheOriginalFileOnARealImage) {
  const cv::Mat input = networkInput();
  ASSERT_FALSE(input.empty()) << "astronaut.png missing from " << VISTREL_TESTDATA_DIR;
  EmbeddedModel embedded = detectorModel();
  const std::vector<char> original = readFile(VISTREL_DETECTOR_SOURCE);
  ASSERT_FALSE(original.empty()) << VISTREL_DETECTOR_SOURCE;

  ModelRunner stripped, reference;
  ASSERT_TRUE(stripped.init(embedded.data, embedded.size, 1));
  // The original lists its weights as inputs, which the engine warns about once per weight.
  enableDiagnosticsOnStderr();
  testing::internal::CaptureStderr();
  const bool referenceLoaded = reference.init(original.data(), original.size(), 1);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(referenceLoaded);
  runDetector(stripped, input);
  runDetector(reference, input);
  for (const char* name : {"scores", "boxes"}) {
    const std::vector<float>& a = stripped.getOutput(name);
    const std::vector<float>& b = reference.getOutput(name);
    ASSERT_EQ(a.size(), b.size()) << name;
    float worst = 0.0f;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
    EXPECT_LE(worst, 1.5e-5f) << name;
  }
  // And the image really shows the network something: some prior is sure of a face.
  const std::vector<float>& scores = stripped.getOutput("scores");
  float best = 0.0f;
  for (size_t i = 1; i < scores.size(); i += 2) best = std::max(best, scores[i]);
  EXPECT_GT(best, 0.9f);
}

}  // namespace vistrel
