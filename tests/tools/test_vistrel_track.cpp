// vistrel-track as a user runs it: its JSON lines, its pictures and its refusals.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace {

const std::string kTool = std::string(VISTREL_BINARY_DIR) + "/bin/vistrel-track";
const std::string kPortrait = std::string(VISTREL_TESTDATA_DIR) + "/astronaut.png";

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool exists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

class VistrelTrack : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vistrel-track-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  ToolRun run(const std::string& arguments) {
    const std::string out = dir_ + "/stdout", err = dir_ + "/stderr";
    const std::string command = "'" + kTool + "' " + arguments + " >'" + out + "' 2>'" + err + "'";
    const int raw = std::system(command.c_str());
    ToolRun result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = slurp(out);
    result.err = slurp(err);
    return result;
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  std::string writeFrame(const std::string& name, const cv::Mat& image) {
    const std::string file = path(name);
    EXPECT_TRUE(cv::imwrite(file, image));
    return file;
  }

  std::string dir_;
};

std::vector<Json::Value> parseLines(const std::string& text) {
  std::vector<Json::Value> lines;
  std::istringstream in(text);
  std::string line;
  Json::CharReaderBuilder builder;
  while (std::getline(in, line)) {
    Json::Value value;
    std::string errors;
    std::istringstream stream(line);
    EXPECT_TRUE(Json::parseFromStream(builder, stream, &value, &errors)) << errors << line;
    lines.push_back(value);
  }
  return lines;
}

cv::Mat portraitFrame() {
  cv::Mat portrait = cv::imread(kPortrait, cv::IMREAD_COLOR);
  cv::Mat frame(480, 640, CV_8UC3, cv::Scalar::all(90));
  cv::Mat scaled;
  cv::resize(portrait, scaled, cv::Size(480, 480));
  scaled.copyTo(frame(cv::Rect(80, 0, 480, 480)));
  return frame;
}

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
  const std::string video = path("clip.avi");
  cv::VideoWriter writer(video, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                         cv::Size(640, 480));
  if (!writer.isOpened()) GTEST_SKIP() << "this OpenCV cannot write MJPG video";
  const cv::Mat frame = portraitFrame();
  for (int i = 0; i < 6; ++i) writer.write(frame);
  writer.release();
  const ToolRun result = run("--json '" + path("out.jsonl") + "' '" + video + "'");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<Json::Value> lines = parseLines(slurp(path("out.jsonl")));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_TRUE(lines[5]["hasFace"].asBool());
  EXPECT_TRUE(result.out.empty());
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
