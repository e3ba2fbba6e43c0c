// vistrel-track's face state: the "pose" and "blendshapes" of each JSON line, on the astronaut
// portrait and its mirror image, and the pose plot and still-frame coefficients of the report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/tool_test_support.h"
#include "vistrel/vistrel.h"

namespace vistrel {

namespace {

constexpr const char* kNames[VISTREL_ARKIT_COUNT] = VISTREL_ARKIT_NAMES;

class TrackFaceState : public ToolTest {
 protected:
  // The tool's last JSON line for `arguments`, or a null value when there is none.
  Json::Value lastLine(const std::string& arguments, std::string* stdoutText = nullptr) {
    const ToolRun result = run(arguments);
    EXPECT_EQ(result.status, 0) << arguments << ": " << result.err;
    if (stdoutText != nullptr) *stdoutText = result.out;
    std::string last;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty() && line[0] == '{') last = line;
    const std::vector<Json::Value> parsed = parseLines(last);
    return parsed.empty() ? Json::Value() : parsed.back();
  }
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
  EXPECT_EQ(shapes.size(), static_cast<unsigned>(VISTREL_ARKIT_COUNT));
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
  const std::string mirrorPath = writeFrame("mirrored.png", mirrored);
  const std::string blankPath =
      writeFrame("blank.png", cv::Mat(240, 320, CV_8UC3, cv::Scalar::all(128)));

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
  const std::string report = slurp(path("face_state.txt"));
  EXPECT_NE(report.find("pose jitter on the still frames"), std::string::npos) << report;
  for (const char* name : kNames) EXPECT_NE(report.find(name), std::string::npos) << name;
  EXPECT_NE(text.find("pose.png"), std::string::npos) << text;
}

}  // namespace

}  // namespace vistrel
