// A face state becoming one frame for the receiver: bones at their local rest places, the head's
// movement on the root with --move, the Neck's share of the turn, and what is sent without a
// face.
#include <cmath>

#include <gtest/gtest.h>

#include "vmc/avatar_frame.h"

namespace vistrel {

namespace {

VistrelFaceState state(float x, float y, float z, bool face = true) {
  VistrelFaceState s{};
  s.size = sizeof s;
  s.version = VISTREL_FACE_STATE_VERSION;
  s.hasFace = face ? 1 : 0;
  s.translation[0] = x;
  s.translation[1] = y;
  s.translation[2] = z;
  s.rotation[1] = std::sin(0.25f);  // a turn of 0.5 rad about the view's y axis
  s.rotation[3] = std::cos(0.25f);
  return s;
}

void expectAt(const Vector3& v, const Vector3& expected, const char* what) {
  EXPECT_NEAR(v.x, expected.x, 1e-6f) << what;
  EXPECT_NEAR(v.y, expected.y, 1e-6f) << what;
  EXPECT_NEAR(v.z, expected.z, 1e-6f) << what;
}

}  // namespace

TEST(AvatarMapper, BonesStayAtTheirLocalPlacesAndTheRootCarriesTheMovement) {
  AvatarOptions options;
  options.move = true;
  AvatarMapper mapper(options);
  AvatarFrame frame;
  mapper.map(state(0, 0, 0, /*face=*/false), frame);
  EXPECT_FALSE(frame.tracking);
  EXPECT_FALSE(frame.pose) << "without a face the receiver keeps the last pose";

  mapper.map(state(2, 1, -60), frame);  // the first face: the rest place
  ASSERT_TRUE(frame.pose);
  ASSERT_EQ(frame.bones.size(), 1u);
  EXPECT_STREQ(frame.bones[0].name, "Head");
  expectAt(frame.root.position, Vector3{}, "the root starts at the origin");

  mapper.map(state(7, -2, -50), frame);  // 5 cm to the image's right, 3 cm down, 10 closer
  expectAt(frame.bones[0].position, AvatarMapper::kHeadInNeck, "the head stays on its neck");
  expectAt(frame.root.position, Vector3{-0.05f, -0.03f, 0.10f},
           "mirrored: screen right is -x, toward the camera +z");
  EXPECT_EQ(frame.root.rotation.w, 1.0f) << "the root is moved, never turned";
  EXPECT_EQ(frame.blends.size(), 15u);

  AvatarMapper still{AvatarOptions{}};  // without --move the root stays where it is
  still.map(state(2, 1, -60), frame);
  still.map(state(7, -2, -50), frame);
  expectAt(frame.root.position, Vector3{}, "no --move");
}

TEST(AvatarMapper, NeckAndHeadShareTheTurn) {
  AvatarMapper mapper(AvatarOptions{/*mirror=*/false, /*neck=*/true, /*perfectSync=*/true});
  AvatarFrame frame;
  mapper.map(state(0, 0, -60), frame);
  ASSERT_EQ(frame.bones.size(), 2u);
  EXPECT_STREQ(frame.bones[0].name, "Neck");
  EXPECT_STREQ(frame.bones[1].name, "Head");
  expectAt(frame.bones[0].position, AvatarMapper::kNeckInChest, "Neck");
  expectAt(frame.bones[1].position, AvatarMapper::kHeadInNeck, "Head");
  // Not mirrored, the turn about y keeps its sign; the two angles add up to the whole 0.5 rad.
  EXPECT_NEAR(2 * std::asin(frame.bones[0].rotation.y), 0.5f * AvatarMapper::kNeckShare, 1e-5f);
  EXPECT_NEAR(2 * std::asin(frame.bones[1].rotation.y), 0.5f * (1 - AvatarMapper::kNeckShare),
              1e-5f);
  EXPECT_EQ(frame.blends.size(), 15u + VISTREL_ARKIT_COUNT) << "a version 2 record: all 52";
}

TEST(AvatarMapper, NonFiniteTranslationKeepsTheLastPlace) {
  AvatarOptions options;
  options.move = true;
  AvatarMapper mapper(options);
  AvatarFrame frame;
  mapper.map(state(0, 0, -60), frame);
  mapper.map(state(std::nanf(""), 0, -60), frame);
  EXPECT_EQ(frame.root.position.x, 0.0f);
  EXPECT_TRUE(std::isfinite(frame.root.position.y));
}

TEST(AvatarMapper, CalibrationStateFollowsTheRecordAndHoldsWithoutAFace) {
  struct Case {
    uint32_t version, size, calibration;
    int vmc;
  };
  const Case cases[] = {
      {2, sizeof(VistrelFaceState), VISTREL_CALIBRATION_PRIOR, kVmcUncalibrated},
      {2, sizeof(VistrelFaceState), VISTREL_CALIBRATION_CALIBRATING, kVmcCalibrating},
      {2, sizeof(VistrelFaceState), VISTREL_CALIBRATION_CALIBRATED, kVmcCalibrated},
      {2, sizeof(VistrelFaceState), 7, kVmcUncalibrated},  // a state this program does not know
      {1, 184, VISTREL_CALIBRATION_CALIBRATED, kVmcUncalibrated},  // a first-version library
  };
  for (const Case& c : cases) {
    VistrelFaceState s = state(0, 0, -60);
    s.version = c.version;
    s.size = c.size;
    s.calibration = c.calibration;
    EXPECT_EQ(vmcCalibration(s), c.vmc) << "version " << c.version << ", state " << c.calibration;
  }
  AvatarMapper mapper{AvatarOptions{}};
  AvatarFrame frame;
  VistrelFaceState s = state(0, 0, -60);
  s.calibration = VISTREL_CALIBRATION_CALIBRATED;
  mapper.map(s, frame);
  EXPECT_EQ(frame.calibration, kVmcCalibrated);
  mapper.map(state(0, 0, 0, /*face=*/false), frame);  // a record without a face reads 0
  EXPECT_EQ(frame.calibration, kVmcCalibrated) << "the last face's state stands";
}

}  // namespace vistrel
