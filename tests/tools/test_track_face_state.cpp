// vistrel-track's face state: the "pose" and "blendshapes" of each JSON line, on the astronaut
// portrait and its mirror image, and the pose plot and still-frame coefficients of the report.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>
#include <opencv2/imgcodecs.hpp>

#include "vistrel/vistrel.h"

namespace {

const std::string kTool = std::string(VISTREL_BINARY_DIR) + "/bin/vistrel-track";
const std::string kPortrait = std::string(VISTREL_TESTDATA_DIR) + "/astronaut.png";
constexpr const char* kNames[VISTREL_BLENDSHAPE_COUNT] = VISTREL_BLENDSHAPE_NAMES;

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class TrackFaceState : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vistrel-face-state-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // The tool's last JSON line for `arguments`, or a null value when it failed.
  Json::Value lastLine(const std::string& arguments, std::string* stdoutText = nullptr) {
    const std::string out = dir_ + "/stdout";
    const int raw =
        std::system(("'" + kTool + "' " + arguments + " >'" + out + "' 2>/dev/null").c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << arguments;
    const std::string text = slurp(out);
    if (stdoutText != nullptr) *stdoutText = text;
    std::istringstream lines(text);
    std::string line, last;
    while (std::getline(lines, line))
      if (!line.empty() && line[0] == '{') last = line;
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::istringstream stream(last);
    std::string errors;
    if (!Json::parseFromStream(builder, stream, &value, &errors)) return Json::Value();
    return value;
  }

  std::string dir_;
};

void expectWellFormed(const Json::Value& line) {
  ASSERT_TRUE(line.isObject());
  const Json::Value& pose = line["pose"];
  const std::vector<std::string> poseKeys = {"fit",  "pitch",       "quaternion",
                                             "roll", "translation", "yaw"};
  EXPECT_EQ(pose.getMemberNames(), poseKeys);
  ASSERT_EQ(pose["quaternion"].size(), 4u);
  ASSERT_EQ(pose["translation"].size(), 3u);
  double norm = 0.0;
  for (const Json::Value& q : pose["quaternion"]) norm += q.asDouble() * q.asDouble();
  EXPECT_NEAR(norm, line["hasFace"].asBool() ? 1.0 : 0.0, 1e-4);
  const Json::Value& shapes = line["blendshapes"];
  EXPECT_EQ(shapes.size(), static_cast<unsigned>(VISTREL_BLENDSHAPE_COUNT));
  for (const char* name : kNames) {
    ASSERT_TRUE(shapes.isMember(name)) << name;
    EXPECT_GE(shapes[name].asDouble(), 0.0) << name;
    EXPECT_LE(shapes[name].asDouble(), 1.0) << name;
  }
}

TEST_F(TrackFaceState, EachLineCarriesPoseAndCoefficientsAndAMirrorNegatesYawAndRoll) {
  const cv::Mat portrait = cv::imread(kPortrait, cv::IMREAD_COLOR);
  ASSERT_FALSE(portrait.empty());
  cv::Mat mirrored;
  cv::flip(portrait, mirrored, 1);
  const std::string mirrorPath = dir_ + "/mirrored.png";
  ASSERT_TRUE(cv::imwrite(mirrorPath, mirrored));
  const std::string blankPath = dir_ + "/blank.png";
  ASSERT_TRUE(cv::imwrite(blankPath, cv::Mat(240, 320, CV_8UC3, cv::Scalar::all(128))));

  // The same picture a few times, as a still camera would show it.
  const std::string repeat = " '" + kPortrait + "' '" + kPortrait + "' '" + kPortrait + "'";
  const Json::Value plain = lastLine(repeat);
  const Json::Value flipped =
      lastLine(" '" + mirrorPath + "' '" + mirrorPath + "' '" + mirrorPath + "'");
  const Json::Value blank = lastLine(" '" + blankPath + "'");
  expectWellFormed(plain);
  expectWellFormed(flipped);
  expectWellFormed(blank);
  ASSERT_TRUE(plain["hasFace"].asBool());
  ASSERT_TRUE(flipped["hasFace"].asBool());
  EXPECT_NEAR(flipped["pose"]["yaw"].asDouble(), -plain["pose"]["yaw"].asDouble(), 2.0);
  EXPECT_NEAR(flipped["pose"]["roll"].asDouble(), -plain["pose"]["roll"].asDouble(), 2.0);
  EXPECT_NEAR(flipped["pose"]["pitch"].asDouble(), plain["pose"]["pitch"].asDouble(), 2.0);
  EXPECT_LT(plain["pose"]["translation"][2].asDouble(), 0.0);
  EXPECT_LT(plain["blendshapes"]["eyeBlinkLeft"].asDouble(), 0.3);
  EXPECT_LT(plain["blendshapes"]["eyeBlinkRight"].asDouble(), 0.3);
  EXPECT_LT(plain["blendshapes"]["jawOpen"].asDouble(), 0.2);
  EXPECT_FALSE(blank["hasFace"].asBool());
  EXPECT_EQ(blank["pose"]["yaw"].asDouble(), 0.0);
  EXPECT_EQ(blank["pose"]["translation"][2].asDouble(), 0.0);
}

TEST_F(TrackFaceState, ReportHasAPosePlotAndTheStillFramesCoefficients) {
  std::string text;
  const Json::Value last =
      lastLine("--sample --json '" + dir_ + "/clip.jsonl' --report '" + dir_ + "'", &text);
  (void)last;
  const cv::Mat plot = cv::imread(dir_ + "/pose.png");
  EXPECT_EQ(plot.size(), cv::Size(900, 420));
  const std::string report = slurp(dir_ + "/face_state.txt");
  EXPECT_NE(report.find("pose jitter on the still frames"), std::string::npos) << report;
  for (const char* name : kNames) EXPECT_NE(report.find(name), std::string::npos) << name;
  EXPECT_NE(text.find("pose.png"), std::string::npos) << text;
}

}  // namespace
