// The tracking step of the Windows build, under wine, on the sample clip: the same faces and the
// same points as the Linux build within half a pixel. windows-test.sh hands over the portrait
// (VISTREL_PORTRAIT, a PPM: this build has no image codecs) and the Linux build's JSON lines
// (VISTREL_TRACKING_REFERENCE).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "sample/sample_clip.h"
#include "track/tracking_run.h"

namespace vistrel {

namespace {

std::vector<Json::Value> readLines(const std::string& path) {
  std::vector<Json::Value> lines;
  std::ifstream in(path);
  Json::CharReaderBuilder builder;
  std::string line, errors;
  while (std::getline(in, line)) {
    Json::Value value;
    std::istringstream stream(line);
    if (!Json::parseFromStream(builder, stream, &value, &errors)) break;
    lines.push_back(value);
  }
  return lines;
}

TEST(WindowsTracking, FindsTheSamePointsAsTheLinuxBuild) {
  const char* portrait = std::getenv("VISTREL_PORTRAIT");
  const char* reference = std::getenv("VISTREL_TRACKING_REFERENCE");
  ASSERT_TRUE(portrait != nullptr && reference != nullptr) << "inputs not handed over";
  const std::vector<SampleFrame> clip = makeSampleClip(portrait);
  const std::vector<Json::Value> linuxLines = readLines(reference);
  ASSERT_EQ(clip.size(), static_cast<size_t>(kSampleMovingFrames + kSampleStillFrames)) << portrait;
  // The Linux run goes on with the clip's 3-D part (textured at run time by the networks); the
  // frames of the clip itself come first.
  ASSERT_GE(linuxLines.size(), clip.size()) << reference;

  TrackingRun run;
  ASSERT_TRUE(run.start());
  double worst = 0;
  int bothWithFace = 0;
  for (size_t i = 0; i < clip.size(); ++i) {
    const TrackedFrame frame = run.track(clip[i].image);
    ASSERT_EQ(frame.result.hasFace, linuxLines[i]["hasFace"].asBool()) << "frame " << i;
    if (!frame.result.hasFace) continue;
    ++bothWithFace;
    const Json::Value& points = linuxLines[i]["points"];
    for (int k = 0; k < kFacePointCount; ++k) {
      worst = std::max(worst, std::abs(frame.result.points[k].x - points[k][0].asDouble()));
      worst = std::max(worst, std::abs(frame.result.points[k].y - points[k][1].asDouble()));
    }
  }
  std::printf("%d frames with a face in both builds; largest point difference %.4f px\n",
              bothWithFace, worst);
  EXPECT_GE(bothWithFace, static_cast<int>(0.95 * clip.size()));
  EXPECT_LE(worst, 0.5);
}

}  // namespace

}  // namespace vistrel
