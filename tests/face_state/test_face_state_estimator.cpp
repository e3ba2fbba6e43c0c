// The face-state record from one tracked frame: filled fields, the user's neutral learnt in the
// first seconds of a session, and zeros (never NaN) for frames without a usable face.
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "face_state/face_state_estimator.h"
#include "synthetic_face.h"

namespace vistrel {

namespace {

constexpr double kFrame = 1.0 / 30.0;

FaceStateEstimator makeEstimator(bool smoothing = true) {
  FaceStateOptions options;
  options.smoothing = smoothing;
  std::string error;
  std::optional<FaceStateEstimator> estimator = FaceStateEstimator::create(options, &error);
  EXPECT_TRUE(estimator.has_value()) << error;
  return *estimator;
}

// The measures of a synthetic mesh, as the estimator takes them.
ExpressionMeasures measureMesh(const synthetic::Mesh& mesh) {
  const HeadPose pose = HeadPoseSolver().solve(mesh.data(), synthetic::kWidth, synthetic::kHeight);
  cv::Vec3d face[kMeshWithIrisCount];
  for (int i = 0; i < kMeshWithIrisCount; ++i)
    face[i] = HeadPoseSolver::toFaceFrame(pose, mesh[i], synthetic::kWidth, synthetic::kHeight);
  return measureExpression(face);
}

VistrelFaceState run(FaceStateEstimator& estimator, const synthetic::Mesh& mesh, uint32_t frame) {
  return estimator.estimate(mesh.data(), synthetic::kWidth, synthetic::kHeight, frame,
                            100.0 + frame * kFrame);
}

// Every float of the record after the header, as the host reads them.
void expectAllZeroAfterHeader(const VistrelFaceState& s, const char* why) {
  EXPECT_EQ(s.hasFace, 0) << why;
  const float* fields = s.rotation;
  const int count = static_cast<int>(
      (sizeof(VistrelFaceState) - offsetof(VistrelFaceState, rotation)) / sizeof(float));
  for (int i = 0; i < count; ++i) EXPECT_EQ(fields[i], 0.0f) << why << ": float " << i;
}

}  // namespace

TEST(FaceStateEstimator, RejectsABadCameraOrFilter) {
  FaceStateOptions options;
  options.camera.verticalFovDegrees = 0.0;
  std::string error;
  EXPECT_FALSE(FaceStateEstimator::create(options, &error).has_value());
  EXPECT_NE(error.find("verticalFovDegrees"), std::string::npos) << error;
  options = FaceStateOptions();
  options.filter.angles.minCutoff = -1.0;
  EXPECT_FALSE(FaceStateEstimator::create(options, &error).has_value());
  EXPECT_NE(error.find("angles"), std::string::npos) << error;
}

TEST(FaceStateEstimator, FillsTheRecordFromAFace) {
  FaceStateEstimator estimator = makeEstimator();
  const synthetic::Mesh mesh =
      synthetic::project(synthetic::canonicalFace(), {{20, -10, 5}, {4, -3, -55}});
  const VistrelFaceState s = run(estimator, mesh, 7);
  EXPECT_EQ(s.size, sizeof(VistrelFaceState));
  EXPECT_EQ(s.version, static_cast<uint32_t>(VISTREL_FACE_STATE_VERSION));
  EXPECT_EQ(s.hasFace, 1);
  EXPECT_EQ(s.frame, 7u);
  EXPECT_DOUBLE_EQ(s.captureTime, 100.0 + 7 * kFrame);
  EXPECT_NEAR(s.yaw, 20.0f, 0.5f);
  EXPECT_NEAR(s.pitch, -10.0f, 0.5f);
  EXPECT_NEAR(s.roll, 5.0f, 0.5f);
  EXPECT_NEAR(s.translation[0], 4.0f, 0.55f);
  EXPECT_NEAR(s.translation[2], -55.0f, 0.55f);
  const float norm = std::sqrt(s.rotation[0] * s.rotation[0] + s.rotation[1] * s.rotation[1] +
                               s.rotation[2] * s.rotation[2] + s.rotation[3] * s.rotation[3]);
  EXPECT_NEAR(norm, 1.0f, 1e-5f);
  EXPECT_LT(s.fitError, 0.01f);
}

TEST(FaceStateEstimator, UnusableMeshesGiveZerosNeverNaN) {
  FaceStateEstimator estimator = makeEstimator();
  const synthetic::Mesh good = synthetic::project(synthetic::canonicalFace(), {});
  synthetic::Mesh nanBasis = good;
  nanBasis[4].y = std::numeric_limits<float>::quiet_NaN();
  synthetic::Mesh nanLip = good;  // not a point of the pose fit, but of the measures
  nanLip[kUpperInnerLip].y = std::numeric_limits<float>::quiet_NaN();
  synthetic::Mesh nanIris = good;
  nanIris[kEyes[1].iris].x = std::numeric_limits<float>::quiet_NaN();
  synthetic::Mesh equal;
  equal.fill(cv::Point3f(100, 100, 100));
  synthetic::Mesh scrambled = good;  // finite, but no face: fits far worse than 3 cm
  for (int i = 0; i < kMeshWithIrisCount; ++i)
    scrambled[i] = cv::Point3f((i * 37) % 640, (i * 91) % 480, (i * 13) % 50);
  struct Case {
    const char* name;
    const synthetic::Mesh* mesh;
  };
  const Case cases[] = {{"NaN in the nose", &nanBasis},   {"NaN in a lip", &nanLip},
                        {"NaN in an iris", &nanIris},     {"all points equal", &equal},
                        {"scrambled points", &scrambled}, {"no mesh", nullptr}};
  uint32_t frame = 1;
  for (const Case& c : cases) {
    // A good frame first, so the filters hold a value that must not leak into the zeros.
    ASSERT_EQ(run(estimator, good, frame++).hasFace, 1);
    const VistrelFaceState s =
        estimator.estimate(c.mesh != nullptr ? c.mesh->data() : nullptr, synthetic::kWidth,
                           synthetic::kHeight, frame, 5.0);
    expectAllZeroAfterHeader(s, c.name);
    EXPECT_EQ(s.size, sizeof(VistrelFaceState)) << c.name;
    EXPECT_EQ(s.frame, frame) << c.name;
    ++frame;
  }
  const VistrelFaceState noTime = estimator.estimate(nullptr, synthetic::kWidth, synthetic::kHeight,
                                                     1, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(noTime.captureTime, 0.0);
}

// A user whose eyes are a little wider than the prior's mean (inside its band): within the
// first two seconds the neutral is theirs, and a real blink still reaches nearly 1. A user who
// squints from the first frame is not learnt: the narrowed eyes still read as narrowed. Each
// new session starts from the prior.
TEST(FaceStateEstimator, LearnsTheUsersNeutralInsideTheBandButNeverASquint) {
  FaceStateEstimator estimator = makeEstimator(/*smoothing=*/false);
  auto eyes = [](double closure) {
    synthetic::FacePoints face = synthetic::canonicalFace();
    for (int s = 0; s < kSideCount; ++s) synthetic::closeEye(face, s, closure);
    return synthetic::project(face, {{5, 3, 0}});
  };
  const synthetic::Mesh user = eyes(-0.25);  // open about 0.30 of the eye's width
  const synthetic::Mesh blinking = eyes(0.95);
  const synthetic::Mesh squinting = eyes(0.45);

  for (int session = 0; session < 2; ++session) {
    SCOPED_TRACE("session " + std::to_string(session));
    estimator.reset();
    uint32_t frame = 1;
    const VistrelFaceState first = run(estimator, user, frame++);
    EXPECT_EQ(first.calibration, static_cast<uint32_t>(VISTREL_CALIBRATION_CALIBRATING));
    EXPECT_LT(first.blendshapes[VISTREL_BLENDSHAPE_EYE_BLINK_LEFT], 0.05f);
    VistrelFaceState settled{};
    for (; frame <= 60; ++frame) settled = run(estimator, user, frame);
    EXPECT_TRUE(estimator.calibration().settled());
    const ExpressionMeasures userMeasures = measureMesh(user);
    EXPECT_NEAR(estimator.calibration().neutral(kEyeOpen), userMeasures.value[kEyeOpen], 0.005);
    EXPECT_LT(settled.blendshapes[VISTREL_BLENDSHAPE_EYE_BLINK_LEFT], 0.05f);
    EXPECT_LT(settled.blendshapes[VISTREL_BLENDSHAPE_EYE_WIDE_RIGHT], 0.05f);
    const VistrelFaceState blink = run(estimator, blinking, frame++);
    EXPECT_GT(blink.blendshapes[VISTREL_BLENDSHAPE_EYE_BLINK_LEFT], 0.9f);
    EXPECT_GT(blink.blendshapes[VISTREL_BLENDSHAPE_EYE_BLINK_RIGHT], 0.9f);
  }
  estimator.reset();
  uint32_t frame = 1;
  const VistrelFaceState first = run(estimator, squinting, frame++);
  VistrelFaceState later{};
  for (; frame <= 90; ++frame) later = run(estimator, squinting, frame);
  EXPECT_GT(first.blendshapes[VISTREL_BLENDSHAPE_EYE_BLINK_LEFT], 0.3f);
  EXPECT_NEAR(later.blendshapes[VISTREL_BLENDSHAPE_EYE_BLINK_LEFT],
              first.blendshapes[VISTREL_BLENDSHAPE_EYE_BLINK_LEFT], 0.05)
      << "a squint held for three seconds is not learnt as the neutral";
}

// With smoothing, a blink held for a few frames (about 130 ms) still reads closed.
TEST(FaceStateEstimator, SmoothedBlinkStillCloses) {
  FaceStateEstimator estimator = makeEstimator(/*smoothing=*/true);
  const synthetic::FacePoints open = synthetic::canonicalFace();
  synthetic::FacePoints shut = open;
  for (int s = 0; s < kSideCount; ++s) synthetic::closeEye(shut, s, 1.0);
  uint32_t frame = 1;
  for (; frame <= 45; ++frame) run(estimator, synthetic::project(open, {}), frame);
  float peak = 0.0f;
  for (int k = 0; k < 4; ++k, ++frame) {
    peak = std::max(peak, run(estimator, synthetic::project(shut, {}), frame)
                              .blendshapes[VISTREL_BLENDSHAPE_EYE_BLINK_LEFT]);
  }
  EXPECT_GT(peak, 0.9f);
  float after = 1.0f;
  for (int k = 0; k < 8; ++k, ++frame) {
    after = run(estimator, synthetic::project(open, {}), frame)
                .blendshapes[VISTREL_BLENDSHAPE_EYE_BLINK_LEFT];
  }
  EXPECT_LT(after, 0.1f);
}

}  // namespace vistrel
