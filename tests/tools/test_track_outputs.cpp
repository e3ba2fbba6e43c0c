// vistrel-track's outputs under trouble: --json onto links, pipes and folders, writes that fail,
// and the memory --report takes on a long run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tools/tool_test_support.h"

namespace vistrel {

namespace {

using TrackOutputs = ToolTest;

mode_t linkType(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

TEST_F(TrackOutputs, JsonThroughASymbolicLinkKeepsTheLinkAndFillsItsTarget) {
  const std::string frame = writeFrame("face.png", portraitFrame());
  const std::string target = writeBytes("target.jsonl", "old content\n");
  const std::string link = path("out.jsonl");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  const ToolRun result = run("--json '" + link + "' '" + frame + "' '" + frame + "'");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(linkType(link), static_cast<mode_t>(S_IFLNK)) << "the link was replaced by a file";
  const std::vector<Json::Value> lines = parseLines(slurp(target));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0]["hasFace"].asBool());
  EXPECT_FALSE(exists(link + ".partial"));
}

TEST_F(TrackOutputs, JsonIntoAFifoGoesDownThePipeAndLeavesTheFifo) {
  const std::string frame = writeFrame("face.png", portraitFrame());
  const std::string fifo = path("lines.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Held open for reading and writing, the pipe never blocks the tool's open, and two lines
  // fit in its buffer, so the test needs no reader thread and cannot hang.
  const int pipe = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(pipe, 0);
  const ToolRun result = run("--json '" + fifo + "' '" + frame + "' '" + frame + "'");
  std::string received;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe, buffer, sizeof buffer)) > 0;) received.append(buffer, n);
  ::close(pipe);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(linkType(fifo), static_cast<mode_t>(S_IFIFO)) << "the FIFO was replaced";
  EXPECT_EQ(parseLines(received).size(), 2u) << received;
}

TEST_F(TrackOutputs, JsonOverARegularFileReplacesItAndKeepsItsMode) {
  const std::string frame = writeFrame("face.png", portraitFrame());
  const std::string json = writeBytes("out.jsonl", "old content\n");
  ASSERT_EQ(::chmod(json.c_str(), 0640), 0);
  const ToolRun result = run("--json '" + json + "' '" + frame + "'");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(linkType(json), static_cast<mode_t>(S_IFREG));
  EXPECT_EQ(parseLines(slurp(json)).size(), 1u);
  struct stat info {};
  ASSERT_EQ(::stat(json.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(TrackOutputs, JsonOntoAFolderIsRefusedWithStatusTwo) {
  const std::string frame = writeFrame("face.png", portraitFrame());
  const std::string folder = path("folder");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const ToolRun result = run("--json '" + folder + "' '" + frame + "'");
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find(folder + ": is a folder"), std::string::npos) << result.err;
  EXPECT_EQ(linkType(folder), static_cast<mode_t>(S_IFDIR));
}

TEST_F(TrackOutputs, AFullStandardOutputEndsWithStatusOne) {
  const std::string frame = writeFrame("face.png", portraitFrame());
  const ToolRun result = runProgram(kTrackTool, "'" + frame + "'", "/dev/full");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("standard output: cannot write"), std::string::npos) << result.err;
}

TEST_F(TrackOutputs, AReportWhoseLinesCannotBeWrittenEndsWithStatusOne) {
  // The JSON goes to a file; only the report's summary lines meet the full device.
  const std::string frame = writeFrame("face.png", portraitFrame());
  const ToolRun result = runProgram(
      kTrackTool,
      "--json '" + path("out.jsonl") + "' --report '" + path("report") + "' '" + frame + "'",
      "/dev/full");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("standard output: cannot write"), std::string::npos) << result.err;
}

// Root may write anywhere, so the place an output should go is taken by a folder instead.
TEST_F(TrackOutputs, AnAnnotatedFrameThatCannotBeWrittenEndsWithStatusOne) {
  const std::string frame = writeFrame("face.png", portraitFrame());
  ASSERT_EQ(::mkdir(path("frames").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(path("frames/frame_00001.png").c_str(), 0755), 0);
  const ToolRun result = run("--annotate '" + path("frames") + "' --json '" + path("out.jsonl") +
                             "' '" + frame + "' '" + frame + "'");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find(path("frames/frame_00001.png") + ": cannot write"), std::string::npos)
      << result.err;
  EXPECT_FALSE(exists(path("out.jsonl"))) << "an unfinished run leaves no JSON";
  EXPECT_FALSE(exists(path("out.jsonl.partial")));
}

TEST_F(TrackOutputs, AReportThatCannotBeWrittenEndsWithStatusOne) {
  const std::string frame = writeFrame("face.png", portraitFrame());
  const std::string report = path("report");
  ASSERT_EQ(::mkdir(report.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((report + "/contact_sheet.png").c_str(), 0755), 0);
  const ToolRun result = run("--report '" + report + "' '" + frame + "'");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find(report + "/contact_sheet.png: cannot write"), std::string::npos)
      << result.err;
}

TEST_F(TrackOutputs, AReportOverFilesIsAContactSheetOfTheirFrames) {
  const std::string face = writeFrame("face.png", portraitFrame());
  const std::string plain =
      writeFrame("plain.png", cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(128)));
  const ToolRun result = run("--report '" + path("report") + "' '" + face + "' '" + plain + "'");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("pictures: " + path("report/contact_sheet.png")), std::string::npos)
      << result.out;
  // Four columns and three rows of half-size tiles; two of them filled.
  const cv::Mat sheet = cv::imread(path("report/contact_sheet.png"));
  ASSERT_EQ(sheet.size(), cv::Size(4 * 320, 3 * 240));
  EXPECT_NE(sheet.at<cv::Vec3b>(120, 480), cv::Vec3b(30, 30, 30)) << "second tile filled";
  EXPECT_EQ(sheet.at<cv::Vec3b>(120, 800), cv::Vec3b(30, 30, 30)) << "third tile empty";
}

// Peak resident memory of one run of vistrel-track, in kilobytes.
long peakKilobytes(const std::vector<std::string>& arguments) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    // Under AddressSanitizer freed frames would stay in its quarantine and count as resident.
    const char* asan = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS",
             ((asan != nullptr ? std::string(asan) + ":" : "") + "quarantine_size_mb=0").c_str(),
             1);
    std::vector<char*> argv{const_cast<char*>(kTrackTool.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(kTrackTool.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return -1;
  }
  return usage.ru_maxrss;
}

TEST_F(TrackOutputs, AReportOnALongVideoKeepsOnlyItsTilesInMemory) {
  cv::Mat frame(480, 640, CV_8UC3);
  const std::string video = writeVideo("long.avi", 240, [&](int i) {
    frame.setTo(cv::Scalar(i % 256, 128, 255 - i % 256));
    return frame;
  });
  if (video.empty()) GTEST_SKIP() << "this OpenCV cannot write MJPG video";
  const long plain = peakKilobytes({"--json", path("a.jsonl"), video});
  const long reported =
      peakKilobytes({"--json", path("b.jsonl"), "--report", path("report"), video});
  ASSERT_GT(plain, 0);
  ASSERT_GT(reported, 0);
  // Every annotated frame kept would be 0.9 MB each, 216 MB here; twelve tiles are 2.8 MB.
  EXPECT_LT(reported - plain, 40 * 1024)
      << "peak " << plain << " kB without the report, " << reported << " kB with it";
  EXPECT_TRUE(exists(path("report/contact_sheet.png")));
}

}  // namespace

}  // namespace vistrel
