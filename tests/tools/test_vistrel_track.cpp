// vistrel-track as a user runs it: its JSON lines, its pictures and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/tool_test_support.h"

namespace vistrel {

namespace {

using VistrelTrack = ToolTest;

TEST_F(VistrelTrack, WritesOneLinePerFrameWithExactlyTheDocumentedKeys) {
  const std::string face = writeFrame("face.png", portraitFrame());
  const std::string plain =
      writeFrame("plain.png", cv::Mat(240, 320, CV_8UC3, cv::Scalar::all(128)));
  const ToolRun result = run("--annotate '" + path("frames") + "' '" + face + "' '" + plain + "'");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<Json::Value> lines = parseLines(result.out);
  ASSERT_EQ(lines.size(), 2u);
  const std::vector<std::string> keys = {"blendshapes", "box",    "frame", "hasFace", "height",
                                         "ms",          "points", "pose",  "roll",    "width"};
  for (const Json::Value& line : lines) EXPECT_EQ(line.getMemberNames(), keys);

  const Json::Value& first = lines[0];
  EXPECT_EQ(first["frame"].asInt(), 0);
  EXPECT_EQ(first["width"].asInt(), 640);
  EXPECT_EQ(first["height"].asInt(), 480);
  ASSERT_TRUE(first["hasFace"].asBool());
  ASSERT_EQ(first["points"].size(), 70u);
  for (const Json::Value& point : first["points"]) ASSERT_EQ(point.size(), 3u);
  const Json::Value& box = first["box"];
  const Json::Value& nose = first["points"][30];
  EXPECT_LT(box[0].asInt(), nose[0].asDouble());
  EXPECT_GT(box[2].asInt(), nose[0].asDouble());
  EXPECT_LT(box[1].asInt(), nose[1].asDouble());
  EXPECT_GT(box[3].asInt(), nose[1].asDouble());
  EXPECT_GT(first["ms"].asDouble(), 0.0);

  EXPECT_EQ(lines[1]["frame"].asInt(), 1);
  EXPECT_EQ(lines[1]["width"].asInt(), 320);
  EXPECT_FALSE(lines[1]["hasFace"].asBool());
  EXPECT_EQ(cv::imread(path("frames/frame_00000.png")).size(), cv::Size(640, 480));
  EXPECT_EQ(cv::imread(path("frames/frame_00001.png")).size(), cv::Size(320, 240));
}

TEST_F(VistrelTrack, ReadsAVideoFileAsConsecutiveFrames) {
  const cv::Mat frame = portraitFrame();
  const std::string video = writeVideo("clip.avi", 6, [&](int) { return frame; });
  if (video.empty()) GTEST_SKIP() << "this OpenCV cannot write MJPG video";
  const ToolRun result = run("--json '" + path("out.jsonl") + "' '" + video + "'");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<Json::Value> lines = parseLines(slurp(path("out.jsonl")));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_TRUE(lines[5]["hasFace"].asBool());
  EXPECT_TRUE(result.out.empty());
}

// The video runs at 30 frames a second; with fps=10 every third frame is tracked and the two
// after it repeat its result, as a live session's records would.
TEST_F(VistrelTrack, ATrackingRateTracksFramesByTheVideosOwnTimes) {
  const cv::Mat frame = portraitFrame();
  const std::string video = writeVideo("rate.avi", 9, [&](int) { return frame; });
  if (video.empty()) GTEST_SKIP() << "this OpenCV cannot write MJPG video";
  const ToolRun result = run("--options 'detect=lost fps=10' '" + video + "'");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<Json::Value> lines = parseLines(result.out);
  ASSERT_EQ(lines.size(), 9u);
  for (int index = 0; index < 9; ++index) {
    const Json::Value& line = lines[index];
    const bool due = index % 3 == 0;
    EXPECT_EQ(line.isMember("tracked"), !due) << "frame " << index;
    EXPECT_EQ(line["frame"].asInt(), index);
    if (due) {
      EXPECT_GT(line["ms"].asDouble(), 0.0) << "frame " << index;
      continue;
    }
    EXPECT_FALSE(line["tracked"].asBool()) << "frame " << index;
    EXPECT_EQ(line["ms"].asDouble(), 0.0) << "frame " << index;
    const Json::Value& held = lines[index - index % 3];
    EXPECT_EQ(line["points"], held["points"]) << "frame " << index << " repeats its result";
    EXPECT_EQ(line["pose"], held["pose"]) << "frame " << index;
  }
}

struct BadInput {
  const char* name;
  const char* content;  // nullptr: the file does not exist
};

void PrintTo(const BadInput& c, std::ostream* os) {
  *os << c.name;
}

class VistrelTrackRefuses : public VistrelTrack, public ::testing::WithParamInterface<BadInput> {};

TEST_P(VistrelTrackRefuses, ABadInputWithStatusTwoAndWritesNothing) {
  const std::string good = writeFrame("good.png", portraitFrame());
  const std::string bad = path("bad.png");
  if (GetParam().content != nullptr) std::ofstream(bad) << GetParam().content;
  const std::string json = path("out.jsonl");
  const ToolRun result =
      run("--json '" + json + "' --annotate '" + path("frames") + "' '" + good + "' '" + bad + "'");
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find(bad), std::string::npos) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_FALSE(exists(json));
  EXPECT_FALSE(exists(json + ".partial"));
  EXPECT_FALSE(exists(path("frames/frame_00000.png")));
}

INSTANTIATE_TEST_SUITE_P(Inputs, VistrelTrackRefuses,
                         ::testing::Values(BadInput{"Missing", nullptr}, BadInput{"Empty", ""},
                                           BadInput{"NotAnImage", "plain text, not pixels"}),
                         [](const ::testing::TestParamInfo<BadInput>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(VistrelTrack, UsageErrorsGiveStatusTwo) {
  EXPECT_EQ(run("").status, 2);
  EXPECT_EQ(run("--sample '" + kPortrait + "'").status, 2);
  EXPECT_EQ(run("--json").status, 2);
  EXPECT_EQ(run("--frobnicate '" + kPortrait + "'").status, 2);
}

}  // namespace

}  // namespace vistrel
