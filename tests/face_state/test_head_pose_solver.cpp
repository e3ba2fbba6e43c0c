// Head pose from synthetic meshes: the canonical face turned and placed by known amounts, seen
// through the same 63-degree camera the solver assumes.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "face_state/head_pose_solver.h"
#include "synthetic_face.h"

namespace vistrel {

namespace {

struct PoseCase {
  const char* name;
  HeadAngles angles;
  cv::Vec3d translation;
};

const PoseCase kPoses[] = {
    {"upright", {0, 0, 0}, {0, 0, -60}},
    {"yaw+40", {40, 0, 0}, {0, 0, -60}},
    {"yaw-40", {-40, 0, 0}, {0, 0, -60}},
    {"pitch+40", {0, 40, 0}, {0, 0, -60}},
    {"pitch-40", {0, -40, 0}, {0, 0, -60}},
    {"roll+40", {0, 0, 40}, {0, 0, -60}},
    {"roll-40", {0, 0, -40}, {0, 0, -60}},
    {"mixed near", {25, -15, 10}, {8, -5, -45}},
    {"mixed far", {-30, 20, -25}, {-10, 6, -80}},
    {"all three large", {40, 30, -20}, {5, 4, -55}},
    {"all three negative", {-35, -35, 35}, {-6, -3, -50}},
    {"pitch and roll", {15, 40, -40}, {12, -8, -70}},
    {"off centre", {-20, 10, 30}, {18, 12, -65}},
};

HeadPose solve(const synthetic::Mesh& mesh) {
  CameraModel camera;
  camera.verticalFovDegrees = synthetic::kFovDegrees;
  return HeadPoseSolver(camera).solve(mesh.data(), synthetic::kWidth, synthetic::kHeight);
}

double length(const cv::Vec3d& v) {
  return std::sqrt(v.dot(v));
}

}  // namespace

TEST(HeadPoseSolver, RecoversKnownAnglesAndTranslation) {
  const synthetic::FacePoints face = synthetic::canonicalFace();
  for (const PoseCase& c : kPoses) {
    SCOPED_TRACE(c.name);
    const HeadPose pose = solve(synthetic::project(face, {c.angles, c.translation}));
    ASSERT_TRUE(pose.valid);
    EXPECT_NEAR(pose.angles.yaw, c.angles.yaw, 0.5);
    EXPECT_NEAR(pose.angles.pitch, c.angles.pitch, 0.5);
    EXPECT_NEAR(pose.angles.roll, c.angles.roll, 0.5);
    EXPECT_LE(length(pose.translation - c.translation), 0.01 * length(c.translation))
        << "translation " << pose.translation << " instead of " << c.translation;
    EXPECT_LT(pose.fitError, 0.01) << "an exact canonical face fits exactly";
  }
}

TEST(HeadPoseSolver, QuaternionIsTheRotationOfTheAngles) {
  const synthetic::FacePoints face = synthetic::canonicalFace();
  for (const PoseCase& c : kPoses) {
    SCOPED_TRACE(c.name);
    const HeadPose pose = solve(synthetic::project(face, {c.angles, c.translation}));
    ASSERT_TRUE(pose.valid);
    const cv::Vec4d& q = pose.quaternion;
    EXPECT_NEAR(q.dot(q), 1.0, 1e-9);
    EXPECT_GE(q[3], 0.0);
    // v' = q v q*: compare with the matrix on the face's forward and up axes.
    const cv::Matx33d r = rotationFromAngles(pose.angles);
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    const cv::Matx33d fromQ(1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w),
                            2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
                            2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y));
    EXPECT_LT(cv::norm(fromQ - r), 1e-6);
    EXPECT_LT(cv::norm(pose.rotation - r), 1e-6);
  }
}

// The signs a host can check in front of a camera: a nose turned toward the image's right is
// positive yaw, a nose turned down positive pitch, the image-right eye higher positive roll.
TEST(HeadPoseSolver, SignsFollowTheImage) {
  const synthetic::FacePoints face = synthetic::canonicalFace();
  const synthetic::Mesh upright = synthetic::project(face, {{0, 0, 0}, {0, 0, -60}});
  const cv::Point3f noseUpright = upright[4];
  {
    const synthetic::Mesh m = synthetic::project(face, {{20, 0, 0}, {0, 0, -60}});
    EXPECT_GT(m[4].x, noseUpright.x) << "positive yaw moves the nose toward the image's right";
    EXPECT_GT(solve(m).angles.yaw, 19.5);
  }
  {
    const synthetic::Mesh m = synthetic::project(face, {{0, 20, 0}, {0, 0, -60}});
    EXPECT_GT(m[4].y, noseUpright.y) << "positive pitch moves the nose down the image";
    EXPECT_GT(solve(m).angles.pitch, 19.5);
  }
  {
    const synthetic::Mesh m = synthetic::project(face, {{0, 0, 20}, {0, 0, -60}});
    EXPECT_LT(m[kEyes[1].inner].y, m[kEyes[0].inner].y)
        << "positive roll lifts the inner corner of the eye on the image's right";
    EXPECT_GT(solve(m).angles.roll, 19.5);
  }
}

TEST(HeadPoseSolver, MirroredMeshNegatesYawAndRollAndKeepsPitch) {
  const synthetic::FacePoints face = synthetic::canonicalFace();
  for (const PoseCase& c : kPoses) {
    SCOPED_TRACE(c.name);
    const synthetic::Mesh mesh = synthetic::project(face, {c.angles, c.translation});
    const HeadPose pose = solve(mesh);
    const HeadPose mirrored = solve(synthetic::mirror(mesh));
    ASSERT_TRUE(pose.valid && mirrored.valid);
    EXPECT_NEAR(mirrored.angles.yaw, -pose.angles.yaw, 0.01);
    EXPECT_NEAR(mirrored.angles.pitch, pose.angles.pitch, 0.01);
    EXPECT_NEAR(mirrored.angles.roll, -pose.angles.roll, 0.01);
    EXPECT_NEAR(mirrored.translation[0], -pose.translation[0], 0.01);
    EXPECT_NEAR(mirrored.translation[2], pose.translation[2], 0.01);
  }
}

TEST(HeadPoseSolver, ReflectedFaceStillGivesAProperRotation) {
  // A mesh mirrored without renumbering is a reflection of the face: the guard must return a
  // rotation (determinant +1) with a large residual, never a reflection.
  synthetic::Mesh mesh = synthetic::project(synthetic::canonicalFace(), {{10, 5, 0}, {0, 0, -60}});
  for (cv::Point3f& p : mesh) p.z = 25.0f - p.z;
  const HeadPose pose = solve(mesh);
  ASSERT_TRUE(pose.valid);
  EXPECT_NEAR(cv::determinant(pose.rotation), 1.0, 1e-9);
  EXPECT_GT(pose.fitError, 0.5);
}

TEST(HeadPoseSolver, DegenerateMeshesGiveNoPose) {
  const synthetic::Mesh good = synthetic::project(synthetic::canonicalFace(), {});
  struct Bad {
    const char* name;
    synthetic::Mesh mesh;
    int width;
    int height;
  };
  synthetic::Mesh nan = good;
  nan[4].x = std::numeric_limits<float>::quiet_NaN();  // the nose tip, a basis point
  synthetic::Mesh infinite = good;
  infinite[33].z = std::numeric_limits<float>::infinity();
  synthetic::Mesh equal;
  equal.fill(cv::Point3f(320, 240, 5));
  synthetic::Mesh line = good;
  for (int i = 0; i < kMeshWithIrisCount; ++i) line[i] = cv::Point3f(i * 0.5f, i * 0.25f, 0);
  const Bad cases[] = {
      {"NaN", nan, synthetic::kWidth, synthetic::kHeight},
      {"infinite depth", infinite, synthetic::kWidth, synthetic::kHeight},
      {"all points equal", equal, synthetic::kWidth, synthetic::kHeight},
      {"points on a line", line, synthetic::kWidth, synthetic::kHeight},
      {"zero-sized image", good, 0, 0},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    const HeadPose pose = HeadPoseSolver().solve(c.mesh.data(), c.width, c.height);
    EXPECT_FALSE(pose.valid);
  }
}

}  // namespace vistrel
