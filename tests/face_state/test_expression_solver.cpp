// Expression coefficients of synthetic faces: eyelids closed step by step, winks, a head
// turned so far that one eye hides, and mirrored meshes.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "face_state/expression_calibration.h"
#include "face_state/expression_solver.h"
#include "face_state/head_pose_solver.h"
#include "synthetic_face.h"

namespace vistrel {

namespace {

constexpr const char* kNames[VISTREL_BLENDSHAPE_COUNT] = VISTREL_BLENDSHAPE_NAMES;

// Measures of a synthetic face seen through the pose solver, as the library computes them.
ExpressionMeasures measure(const synthetic::Mesh& mesh) {
  const HeadPose pose = HeadPoseSolver().solve(mesh.data(), synthetic::kWidth, synthetic::kHeight);
  EXPECT_TRUE(pose.valid);
  cv::Vec3d face[kMeshWithIrisCount];
  for (int i = 0; i < kMeshWithIrisCount; ++i)
    face[i] = HeadPoseSolver::toFaceFrame(pose, mesh[i], synthetic::kWidth, synthetic::kHeight);
  return measureExpression(face);
}

Expression solveFace(const synthetic::FacePoints& face, const synthetic::Placement& placement,
                     const ExpressionCalibration& calibration, bool mirrored = true) {
  const ExpressionMeasures m = measure(synthetic::project(face, placement));
  EXPECT_TRUE(m.valid);
  return ExpressionSolver(mirrored).solve(m, calibration, placement.angles.yaw);
}

// A calibration that has taken the canonical face as the user's neutral (its brows sit higher
// than real faces' and its mouth lower, beyond the prior's band, so it is calibrated on
// explicitly, as CalibrateFaceState does).
ExpressionCalibration settledOnCanonical() {
  ExpressionCalibration calibration;
  const ExpressionMeasures neutral = measure(synthetic::project(synthetic::canonicalFace(), {}));
  calibration.start();
  for (int frame = 0; frame < 60; ++frame) calibration.update(neutral, 1.0 / 30);
  EXPECT_TRUE(calibration.settled());
  return calibration;
}

float blink(const Expression& e, int userSide) {
  return e.blendshapes[userSide == 0 ? VISTREL_BLENDSHAPE_EYE_BLINK_LEFT
                                     : VISTREL_BLENDSHAPE_EYE_BLINK_RIGHT];
}

}  // namespace

TEST(ExpressionSolver, NeutralCanonicalFaceGivesNoExpression) {
  const ExpressionCalibration calibration = settledOnCanonical();
  for (const HeadAngles angles : {HeadAngles{0, 0, 0}, HeadAngles{20, -15, 10}}) {
    const Expression e = solveFace(synthetic::canonicalFace(), {angles}, calibration);
    for (int k = 0; k < VISTREL_BLENDSHAPE_COUNT; ++k)
      EXPECT_LT(e.blendshapes[k], 0.05f) << kNames[k] << " at yaw " << angles.yaw;
    EXPECT_NEAR(e.gazeYaw[0], 0.0f, 0.5f);
    EXPECT_NEAR(e.gazePitch[1], 0.0f, 0.5f);
  }
}

// Both eyes, each on its own, closed in ten steps at a few head poses: the blink of that eye
// rises steadily from below 0.1 to above 0.9 and the other eye stays open (a wink).
TEST(ExpressionSolver, ClosingLidsRaiseTheBlinkAndAWinkLeavesTheOtherEyeOpen) {
  const ExpressionCalibration calibration = settledOnCanonical();
  for (const HeadAngles angles :
       {HeadAngles{0, 0, 0}, HeadAngles{15, 20, -10}, HeadAngles{-20, -10, 15}}) {
    for (int side = 0; side < kSideCount; ++side) {
      SCOPED_TRACE("image side " + std::to_string(side) + ", yaw " + std::to_string(angles.yaw));
      // Mirrored image: side 0 (the image's left) is the user's left eye.
      const int user = side;
      float previous = -1.0f;
      for (int step = 0; step <= 10; ++step) {
        synthetic::FacePoints face = synthetic::canonicalFace();
        synthetic::closeEye(face, side, step / 10.0);
        const Expression e = solveFace(face, {angles}, calibration);
        if (step == 0) {
          EXPECT_LT(blink(e, user), 0.1f);
        }
        if (step == 10) {
          EXPECT_GT(blink(e, user), 0.9f);
        }
        EXPECT_GE(blink(e, user), previous) << "step " << step;
        previous = blink(e, user);
        EXPECT_LT(blink(e, 1 - user), 0.1f) << "the other eye closed with it at step " << step;
      }
    }
  }
}

TEST(ExpressionSolver, HiddenEyeFollowsTheVisibleOneUnlessItWinks) {
  const ExpressionCalibration calibration = settledOnCanonical();
  // Positive yaw turns the image's right side (side 1, the user's right eye in a mirrored
  // image) away from the camera.
  struct Case {
    const char* name;
    double yaw;
    double closeVisible;  // side 0
    double closeHidden;   // side 1
    bool visibleShut;
    bool hiddenShut;
  };
  const Case cases[] = {
      {"hidden eye misread half closed follows the open one", 45, 0.0, 0.5, false, false},
      {"visible eye closes: both blink", 45, 1.0, 0.5, true, true},
      {"visible eye closes, hidden reads open: a wink, kept", 45, 1.0, 0.0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    synthetic::FacePoints face = synthetic::canonicalFace();
    synthetic::closeEye(face, 0, c.closeVisible);
    synthetic::closeEye(face, 1, c.closeHidden);
    const Expression e = solveFace(face, {{c.yaw, 0, 0}}, calibration);
    if (c.visibleShut) {
      EXPECT_GT(blink(e, 0), 0.9f);
    } else {
      EXPECT_LT(blink(e, 0), 0.1f);
    }
    if (c.hiddenShut) {
      EXPECT_GT(blink(e, 1), 0.9f);
    } else {
      EXPECT_LT(blink(e, 1), 0.1f);
    }
  }
  // Below 25 degrees each eye stands on its own.
  synthetic::FacePoints face = synthetic::canonicalFace();
  synthetic::closeEye(face, 1, 0.5);
  EXPECT_GT(blink(solveFace(face, {{20, 0, 0}}, calibration), 1), 0.4f);
}

TEST(ExpressionSolver, MirroredMeshSwapsLeftAndRight) {
  const ExpressionCalibration calibration = settledOnCanonical();
  // An asymmetric face: one eye half shut, one mouth corner raised, one brow lowered, the
  // irises off centre.
  synthetic::FacePoints face = synthetic::canonicalFace();
  synthetic::closeEye(face, 0, 0.5);
  face[kMouthCorners[1]][1] += 0.4;
  face[308][1] += 0.4;  // the inner lips' corner beside it
  face[kBrows[0].inner][1] -= 0.3;
  face[kBrows[0].outer][1] -= 0.3;
  for (int k = 0; k < 3; ++k) face[kBrows[0].middle[k]][1] -= 0.3;
  for (const EyePoints& eye : kEyes)
    for (int k = 0; k < 5; ++k) face[eye.iris + k] += cv::Vec3d(0.3, 0.15, 0);
  const synthetic::Placement placement{{18, -12, 8}, {3, -2, -55}};
  const synthetic::Mesh mesh = synthetic::project(face, placement);
  const ExpressionSolver solver;
  const Expression e = solver.solve(measure(mesh), calibration, placement.angles.yaw);
  const Expression m =
      solver.solve(measure(synthetic::mirror(mesh)), calibration, -placement.angles.yaw);
  const int pairs[][2] = {{0, 6},  {1, 7},   {2, 8},   {3, 9},   {4, 10},
                          {5, 11}, {16, 17}, {18, 19}, {20, 21}, {23, 24}};
  for (const auto& pair : pairs) {
    EXPECT_NEAR(m.blendshapes[pair[0]], e.blendshapes[pair[1]], 0.02) << kNames[pair[0]];
    EXPECT_NEAR(m.blendshapes[pair[1]], e.blendshapes[pair[0]], 0.02) << kNames[pair[1]];
  }
  for (int k : {12, 13, 14, 15, 22})
    EXPECT_NEAR(m.blendshapes[k], e.blendshapes[k], 0.02) << kNames[k];
  EXPECT_NEAR(m.gazeYaw[0], -e.gazeYaw[1], 0.2);
  EXPECT_NEAR(m.gazePitch[0], e.gazePitch[1], 0.2);
  // The asymmetry was seen at all: the check above is not a comparison of zeros.
  EXPECT_GT(e.blendshapes[VISTREL_BLENDSHAPE_EYE_BLINK_LEFT], 0.4f);
  EXPECT_GT(e.blendshapes[VISTREL_BLENDSHAPE_MOUTH_SMILE_RIGHT], 0.5f);
  EXPECT_GT(e.blendshapes[VISTREL_BLENDSHAPE_BROW_DOWN_LEFT], 0.5f);
  EXPECT_GT(e.gazeYaw[0], 5.0f);
}

TEST(ExpressionSolver, CameraViewNamesTheSidesTheOtherWay) {
  const ExpressionCalibration calibration = settledOnCanonical();
  synthetic::FacePoints face = synthetic::canonicalFace();
  synthetic::closeEye(face, 0, 1.0);
  const Expression mirrored = solveFace(face, {}, calibration, true);
  const Expression camera = solveFace(face, {}, calibration, false);
  EXPECT_GT(blink(mirrored, 0), 0.9f) << "mirrored: the image's left eye is the user's left";
  EXPECT_GT(blink(camera, 1), 0.9f) << "camera view: the image's left eye is the user's right";
}

// Mouth, jaw and brows, each moved on its own in the face's frame (cm), against the expected
// coefficient.
TEST(ExpressionSolver, EachMovementDrivesItsCoefficient) {
  const ExpressionCalibration calibration = settledOnCanonical();
  struct Movement {
    const char* name;
    void (*apply)(synthetic::FacePoints&);
    int coefficient;
  };
  const Movement movements[] = {
      {"jaw dropped with the lips",
       [](synthetic::FacePoints& f) {
         f[kChin][1] -= 2.5;
         f[kLowerInnerLip][1] -= 2.0;
       },
       VISTREL_BLENDSHAPE_JAW_OPEN},
      {"jaw dropped, lips closed", [](synthetic::FacePoints& f) { f[kChin][1] -= 2.5; },
       VISTREL_BLENDSHAPE_MOUTH_CLOSE},
      {"mouth narrowed",
       [](synthetic::FacePoints& f) {
         for (int s = 0; s < 2; ++s) f[kMouthCorners[s]][0] *= 0.55;
       },
       VISTREL_BLENDSHAPE_MOUTH_PUCKER},
      {"corners up (user's left)",
       [](synthetic::FacePoints& f) {
         f[kMouthCorners[0]][1] += 0.6;
         f[78][1] += 0.6;  // the inner lips' corner beside it
       },
       VISTREL_BLENDSHAPE_MOUTH_SMILE_LEFT},
      {"corner out (user's right)", [](synthetic::FacePoints& f) { f[kMouthCorners[1]][0] += 0.6; },
       VISTREL_BLENDSHAPE_MOUTH_STRETCH_RIGHT},
      {"inner brows up",
       [](synthetic::FacePoints& f) {
         for (int s = 0; s < 2; ++s) f[kBrows[s].inner][1] += 0.45;
       },
       VISTREL_BLENDSHAPE_BROW_INNER_UP},
      {"outer brow up", [](synthetic::FacePoints& f) { f[kBrows[1].outer][1] += 0.45; },
       VISTREL_BLENDSHAPE_BROW_OUTER_UP_RIGHT},
      {"brow down",
       [](synthetic::FacePoints& f) {
         f[kBrows[0].inner][1] -= 0.3;
         f[kBrows[0].outer][1] -= 0.3;
         for (int k = 0; k < 3; ++k) f[kBrows[0].middle[k]][1] -= 0.3;
       },
       VISTREL_BLENDSHAPE_BROW_DOWN_LEFT},
      {"eyes wide",
       [](synthetic::FacePoints& f) {
         for (int k = 0; k < 3; ++k) f[kEyes[0].upper[k]][1] += 0.3;
       },
       VISTREL_BLENDSHAPE_EYE_WIDE_LEFT},
      {"iris toward the image's right (the left eye's inner side)",
       [](synthetic::FacePoints& f) {
         for (int k = 0; k < 5; ++k) f[kEyes[0].iris + k][0] += 0.5;
       },
       VISTREL_BLENDSHAPE_EYE_LOOK_IN_LEFT},
      {"iris up",
       [](synthetic::FacePoints& f) {
         for (int k = 0; k < 5; ++k) f[kEyes[1].iris + k][1] += 0.45;
       },
       VISTREL_BLENDSHAPE_EYE_LOOK_UP_RIGHT},
  };
  for (const Movement& movement : movements) {
    SCOPED_TRACE(movement.name);
    synthetic::FacePoints face = synthetic::canonicalFace();
    movement.apply(face);
    const Expression e = solveFace(face, {{10, -5, 5}}, calibration);
    EXPECT_GT(e.blendshapes[movement.coefficient], 0.6f) << kNames[movement.coefficient];
    for (int k = 0; k < VISTREL_BLENDSHAPE_COUNT; ++k) {
      EXPECT_GE(e.blendshapes[k], 0.0f);
      EXPECT_LE(e.blendshapes[k], 1.0f);
    }
  }
}

}  // namespace vistrel
