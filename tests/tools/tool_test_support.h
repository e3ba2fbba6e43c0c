// Running the command-line programs as a user does: in a temporary folder of their own, with
// standard output and standard error captured and the exit status read.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace vistrel {

const std::string kTrackTool = std::string(VISTREL_BINARY_DIR) + "/bin/vistrel-track";
const std::string kHostTool = std::string(VISTREL_BINARY_DIR) + "/bin/vistrel-host";
const std::string kVmcTool = std::string(VISTREL_BINARY_DIR) + "/bin/vistrel-vmc";
const std::string kPortrait = std::string(VISTREL_TESTDATA_DIR) + "/astronaut.png";

struct ToolRun {
  int status = -1;  // -1: the program did not exit on its own (a signal ended it)
  std::string out;
  std::string err;
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline bool exists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

inline std::vector<Json::Value> parseLines(const std::string& text) {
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

// The test portrait centred on a 640 x 480 grey frame: one face, well inside.
inline cv::Mat portraitFrame() {
  cv::Mat portrait = cv::imread(kPortrait, cv::IMREAD_COLOR);
  cv::Mat frame(480, 640, CV_8UC3, cv::Scalar::all(90));
  cv::Mat scaled;
  cv::resize(portrait, scaled, cv::Size(480, 480));
  scaled.copyTo(frame(cv::Rect(80, 0, 480, 480)));
  return frame;
}

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vistrel-tool-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // Runs `program` with `arguments` (shell words); standard output goes to `stdoutPath`, or is
  // captured when that is empty.
  ToolRun runProgram(const std::string& program, const std::string& arguments,
                     const std::string& stdoutPath = "") {
    const std::string out = stdoutPath.empty() ? path("stdout") : stdoutPath;
    const std::string err = path("stderr");
    const std::string command =
        "'" + program + "' " + arguments + " >'" + out + "' 2>'" + err + "'";
    const int raw = std::system(command.c_str());
    ToolRun result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (stdoutPath.empty()) result.out = slurp(out);
    result.err = slurp(err);
    return result;
  }
  ToolRun run(const std::string& arguments) { return runProgram(kTrackTool, arguments); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  std::string writeFrame(const std::string& name, const cv::Mat& image) {
    const std::string file = path(name);
    EXPECT_TRUE(cv::imwrite(file, image));
    return file;
  }

  std::string writeBytes(const std::string& name, const std::string& bytes) {
    const std::string file = path(name);
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }

  // An MJPG video of `frames` 640 x 480 frames; empty when this OpenCV cannot write one.
  std::string writeVideo(const std::string& name, int frames,
                         const std::function<cv::Mat(int)>& frameAt) {
    const std::string file = path(name);
    cv::VideoWriter writer(file, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                           cv::Size(640, 480));
    if (!writer.isOpened()) return "";
    for (int i = 0; i < frames; ++i) writer.write(frameAt(i));
    return file;
  }

  std::string dir_;
};

}  // namespace vistrel
