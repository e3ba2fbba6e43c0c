// vistrel-track --all-faces on pictures made from the astronaut portrait: every frontal face
// gets an entry of its own, the tracked face's keys stay as they were, a face the landmark stage
// rejects is left out, and --annotate draws every face.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/portrait_scenes.h"
#include "tools/tool_test_support.h"
#include "vistrel/vistrel.h"

namespace vistrel {

namespace {

using TrackAllFaces = ToolTest;

cv::Mat scaledPortrait(double scale) {
  cv::Mat copy;
  cv::resize(cv::imread(kPortrait, cv::IMREAD_COLOR), copy, cv::Size(), scale, scale,
             cv::INTER_AREA);
  return copy;
}

// Copies of the portrait side by side from (20, 10) on, 20 pixels apart, on a grey canvas.
cv::Mat sideBySide(const cv::Size& size, const std::vector<cv::Mat>& copies,
                   std::vector<cv::Rect>& areas) {
  cv::Mat canvas(size, CV_8UC3, cv::Scalar::all(90));
  int x = 20;
  for (const cv::Mat& copy : copies) {
    const cv::Rect area(x, 10, copy.cols, copy.rows);
    copy.copyTo(canvas(area));
    areas.push_back(area);
    x += copy.cols + 20;
  }
  return canvas;
}

// Three frontal faces of different sizes on 960 x 480.
cv::Mat groupPicture(std::vector<cv::Rect>& areas) {
  return sideBySide(cv::Size(960, 480),
                    {scaledPortrait(0.55), scaledPortrait(0.45), scaledPortrait(0.6)}, areas);
}

int areaOf(const Json::Value& face, const std::vector<cv::Rect>& areas) {
  const cv::Point centre((face["box"][0].asInt() + face["box"][2].asInt()) / 2,
                         (face["box"][1].asInt() + face["box"][3].asInt()) / 2);
  for (size_t i = 0; i < areas.size(); ++i) {
    if (areas[i].contains(centre)) return static_cast<int>(i);
  }
  return -1;
}

TEST_F(TrackAllFaces, GivesEveryFrontalFaceAnEntryOfItsOwn) {
  std::vector<cv::Rect> areas;
  const std::string picture = writeFrame("group.png", groupPicture(areas));
  const ToolRun result = run("--all-faces --annotate '" + path("frames") + "' '" + picture + "'");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<Json::Value> lines = parseLines(result.out);
  ASSERT_EQ(lines.size(), 1u);
  const Json::Value& line = lines[0];
  const std::vector<std::string> keys = {"blendshapes", "box",    "faces", "frame",
                                         "hasFace",     "height", "ms",    "points",
                                         "pose",        "roll",   "width"};
  EXPECT_EQ(line.getMemberNames(), keys);
  ASSERT_TRUE(line["hasFace"].asBool());
  EXPECT_GE(areaOf(line, areas), 0) << "the tracked face lies on one of the portraits";

  const Json::Value& faces = line["faces"];
  ASSERT_EQ(faces.size(), 3u);
  std::vector<bool> seen(3, false);
  const std::vector<std::string> faceKeys = {"blendshapes", "box", "points", "pose", "roll"};
  for (const Json::Value& face : faces) {
    EXPECT_EQ(face.getMemberNames(), faceKeys);
    const int area = areaOf(face, areas);
    ASSERT_GE(area, 0) << face["box"];
    EXPECT_FALSE(seen[area]) << "two entries for one face";
    seen[area] = true;
    ASSERT_EQ(face["points"].size(), 70u);
    for (const Json::Value& point : face["points"]) {
      EXPECT_TRUE(areas[area].contains(cv::Point(point[0].asInt(), point[1].asInt())));
    }
    // The portrait is upright and looks about straight into the camera.
    EXPECT_NEAR(face["roll"].asDouble(), line["roll"].asDouble(), 3.0);
    EXPECT_LT(std::abs(face["pose"]["yaw"].asDouble()), 20.0);
    EXPECT_EQ(face["blendshapes"].size(), static_cast<unsigned>(VISTREL_ARKIT_COUNT));
  }

  // Every face is drawn: orange inside each portrait's area.
  const cv::Mat drawn = cv::imread(path("frames/frame_00000.png"));
  ASSERT_FALSE(drawn.empty());
  for (const cv::Rect& area : areas) {
    cv::Mat orange;
    cv::inRange(drawn(area), cv::Scalar(0, 160, 250), cv::Scalar(10, 170, 255), orange);
    EXPECT_GT(cv::countNonZero(orange), 50) << area;
  }
}

TEST_F(TrackAllFaces, LeavesOutAFaceTheLandmarkStageRejects) {
  std::vector<cv::Rect> areas;
  // A small frontal face and, wider, the portrait seen steeply from the side: the detector finds
  // both, the landmark stage rejects the second.
  const PortraitScenes scenes;
  const TwoFaceScene scene = scenes.withSecondFace(SecondFace::turnedAway, false);
  cv::Mat bgr;
  cv::cvtColor(scene.rgb, bgr, cv::COLOR_RGB2BGR);
  areas = {scene.frontal, scene.second};
  const std::string picture = writeFrame("pair.png", bgr);
  const ToolRun result = run("--all-faces '" + picture + "'");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<Json::Value> lines = parseLines(result.out);
  ASSERT_EQ(lines.size(), 1u);
  const Json::Value& faces = lines[0]["faces"];
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(areaOf(faces[0], areas), 0) << faces[0]["box"];
  EXPECT_EQ(areaOf(lines[0], areas), 0) << "the tracked face is the frontal one too";
}

TEST_F(TrackAllFaces, APictureWithoutAFaceHasAnEmptyList) {
  const std::string plain =
      writeFrame("plain.png", cv::Mat(240, 320, CV_8UC3, cv::Scalar::all(128)));
  const ToolRun result = run("--all-faces '" + plain + "'");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<Json::Value> lines = parseLines(result.out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_FALSE(lines[0]["hasFace"].asBool());
  ASSERT_TRUE(lines[0]["faces"].isArray());
  EXPECT_EQ(lines[0]["faces"].size(), 0u);
}

}  // namespace

}  // namespace vistrel
