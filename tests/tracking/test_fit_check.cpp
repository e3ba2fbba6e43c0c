// The check of each frame's reading: the canonical face projected as the network reports it
// holds, turned or not; a reading whose roll, eyes or size has slipped does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "face_state/synthetic_face.h"
#include "tracking/fit_check.h"

namespace vistrel {

namespace {

using vistrel::FitCheck;
using vistrel::FitVerdict;

constexpr int kNoseTip = 4;  // of the mesh

struct Reading {
  synthetic::Mesh mesh;
  cv::Point2f points[70];
  cv::Rect box;
  float eyeRoll = 0.0f;
};

// The 70 points the check reads (eyes 36 to 47, nose tip 30) taken from the mesh's eyes, and
// a box around the face as the detector frames it.
Reading readingOf(const synthetic::Placement& placement) {
  Reading r;
  r.mesh = synthetic::project(synthetic::canonicalFace(), placement);
  auto at = [&](int i) { return cv::Point2f(r.mesh[i].x, r.mesh[i].y); };
  // The eye on the picture's left comes first in the 70 points.
  const bool firstIsLeft = r.mesh[kEyes[0].outer].x < r.mesh[kEyes[1].outer].x;
  const EyePoints& left = kEyes[firstIsLeft ? 0 : 1];
  const EyePoints& right = kEyes[firstIsLeft ? 1 : 0];
  const int leftEye[6] = {left.outer, left.upper[0], left.upper[2],
                          left.inner, left.lower[2], left.lower[0]};
  const int rightEye[6] = {right.inner, right.upper[2], right.upper[0],
                           right.outer, right.lower[0], right.lower[2]};
  for (int k = 0; k < 6; ++k) {
    r.points[36 + k] = at(leftEye[k]);
    r.points[42 + k] = at(rightEye[k]);
  }
  r.points[30] = at(kNoseTip);
  float minX = r.mesh[0].x, maxX = minX, minY = r.mesh[0].y, maxY = minY;
  for (int i = 0; i < kCanonicalPointCount; ++i) {
    minX = std::min(minX, r.mesh[i].x), maxX = std::max(maxX, r.mesh[i].x);
    minY = std::min(minY, r.mesh[i].y), maxY = std::max(maxY, r.mesh[i].y);
  }
  const int side = static_cast<int>(1.1f * std::max(maxX - minX, maxY - minY));
  r.box = cv::Rect(static_cast<int>(0.5f * (minX + maxX)) - side / 2,
                   static_cast<int>(0.5f * (minY + maxY)) - side / 2, side, side);
  // As the tracker measures it: the line from inner corner 39 to inner corner 42.
  r.eyeRoll = static_cast<float>(
      std::atan2(r.points[39].y - r.points[42].y, r.points[42].x - r.points[39].x) *
      57.29577951308232);
  return r;
}

FitVerdict judge(const Reading& r) {
  const FitCheck check{CameraModel{synthetic::kFovDegrees}};
  return check.judge(r.mesh.data(), synthetic::kWidth, synthetic::kHeight, r.points, r.box,
                     r.eyeRoll);
}

synthetic::Placement turned(double yaw, double pitch, double roll) {
  synthetic::Placement p;
  p.angles = {yaw, pitch, roll};
  return p;
}

TEST(FitCheck, TheCanonicalFaceHoldsTurnedOrNot) {
  for (const synthetic::Placement& p :
       {turned(0, 0, 0), turned(30, 0, 0), turned(-40, 10, 0), turned(0, -20, 25),
        turned(20, 15, -40), turned(-30, -15, 60)}) {
    const FitVerdict v = judge(readingOf(p));
    EXPECT_TRUE(v.holds) << "yaw " << p.angles.yaw << " pitch " << p.angles.pitch << " roll "
                         << p.angles.roll << ": " << (v.failed ? v.failed : "");
    EXPECT_LT(v.residualCm, 0.1f);
    EXPECT_LT(v.rollDisagreement, 0.5f * FitCheck::kMaxRollDisagreement);
  }
}

TEST(FitCheck, ASlippedReadingDoesNotHold) {
  struct Case {
    const char* name;
    void (*slip)(Reading&);
    const char* failed;  // a word of the reason
  };
  const Case cases[] = {
      {"eye corners rolled against the head",
       [](Reading& r) { r.eyeRoll += 1.5f * FitCheck::kMaxRollDisagreement; }, "roll"},
      {"eyes below the nose",
       [](Reading& r) {
         for (int k = 36; k <= 47; ++k) r.points[k].y = r.points[30].y + 10.0f;
       },
       "above the nose"},
      {"the box much wider than the face",
       [](Reading& r) {
         r.box = cv::Rect(r.box.x - 3 * r.box.width, r.box.y, 7 * r.box.width, 7 * r.box.width);
       },
       "span"},
      {"the eyes wider apart than the box",
       [](Reading& r) {
         r.box = cv::Rect(r.box.x + r.box.width / 3, r.box.y, r.box.width / 4, r.box.width / 4);
       },
       "span"},
      {"a mesh that is no face",
       [](Reading& r) {
         for (int i = 0; i < kCanonicalPointCount; ++i)
           r.mesh[i].x += static_cast<float>(((i * 37) % 23) - 11) * 6.0f;
       },
       "does not fit"},
  };
  for (const Case& c : cases) {
    Reading r = readingOf(turned(15, 5, 10));
    c.slip(r);
    const FitVerdict v = judge(r);
    EXPECT_FALSE(v.holds) << c.name;
    ASSERT_NE(v.failed, nullptr) << c.name;
    EXPECT_NE(std::string(v.failed).find(c.failed), std::string::npos)
        << c.name << ": " << v.failed;
  }
}

TEST(FitCheck, ADegenerateMeshIsNotJudged) {
  Reading r = readingOf(turned(0, 0, 0));
  for (cv::Point3f& p : r.mesh) p = cv::Point3f(100, 100, 0);
  EXPECT_TRUE(judge(r).holds);
}

}  // namespace

}  // namespace vistrel
