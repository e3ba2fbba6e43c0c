// A face state becoming one frame for the receiver: the time base, the head's movement from its
// first place, the Neck's share of the turn, and what is sent without a face.
#include <cmath>

#include <gtest/gtest.h>

#include "vmc/avatar_frame.h"

namespace vistrel {

namespace {

VistrelFaceState state(double time, float x, float y, float z, bool face = true) {
  VistrelFaceState s{};
  s.size = sizeof s;
  s.version = VISTREL_FACE_STATE_VERSION;
  s.hasFace = face ? 1 : 0;
  s.captureTime = time;
  s.translation[0] = x;
  s.translation[1] = y;
  s.translation[2] = z;
  s.rotation[1] = std::sin(0.25f);  // a turn of 0.5 rad about the view's y axis
  s.rotation[3] = std::cos(0.25f);
  return s;
}

}  // namespace

TEST(AvatarMapper, HeadPositionIsTheMovementSinceTheFirstFaceInMetres) {
  AvatarMapper mapper(AvatarOptions{/*mirror=*/true, /*neck=*/false, false});
  AvatarFrame frame;
  mapper.map(state(50.0, 0, 0, 0, /*face=*/false), frame);
  EXPECT_FALSE(frame.tracking);
  EXPECT_TRUE(frame.bones.empty()) << "without a face the receiver keeps the last pose";
  EXPECT_TRUE(frame.blends.empty());

  mapper.map(state(50.5, 2, 1, -60), frame);  // the first face: the rest place
  ASSERT_EQ(frame.bones.size(), 1u);
  EXPECT_STREQ(frame.bones[0].name, "Head");
  EXPECT_EQ(frame.bones[0].position.x, 0.0f);
  EXPECT_FLOAT_EQ(frame.time, 0.5f) << "seconds since the session's first result";

  mapper.map(state(51.0, 7, -2, -50), frame);  // 5 cm to the image's right, 3 cm down, 10 closer
  EXPECT_NEAR(frame.bones[0].position.x, -0.05f, 1e-6f) << "mirrored: screen right is -x";
  EXPECT_NEAR(frame.bones[0].position.y, -0.03f, 1e-6f);
  EXPECT_NEAR(frame.bones[0].position.z, 0.10f, 1e-6f) << "toward the camera is +z";
  EXPECT_EQ(frame.blends.size(), 7u);
}

TEST(AvatarMapper, NeckAndHeadShareTheTurn) {
  AvatarMapper mapper(AvatarOptions{/*mirror=*/false, /*neck=*/true, /*perfectSync=*/true});
  AvatarFrame frame;
  mapper.map(state(1.0, 0, 0, -60), frame);
  ASSERT_EQ(frame.bones.size(), 2u);
  EXPECT_STREQ(frame.bones[0].name, "Neck");
  EXPECT_STREQ(frame.bones[1].name, "Head");
  // Not mirrored, the turn about y keeps its sign; the two angles add up to the whole 0.5 rad.
  EXPECT_NEAR(2 * std::asin(frame.bones[0].rotation.y), 0.5f * AvatarMapper::kNeckShare, 1e-5f);
  EXPECT_NEAR(2 * std::asin(frame.bones[1].rotation.y), 0.5f * (1 - AvatarMapper::kNeckShare),
              1e-5f);
  EXPECT_EQ(frame.blends.size(), 7u + VISTREL_BLENDSHAPE_COUNT);
}

TEST(AvatarMapper, NonFiniteTranslationKeepsTheLastPlace) {
  AvatarMapper mapper(AvatarOptions{});
  AvatarFrame frame;
  mapper.map(state(1.0, 0, 0, -60), frame);
  mapper.map(state(1.1, std::nanf(""), 0, -60), frame);
  EXPECT_EQ(frame.bones[0].position.x, 0.0f);
  EXPECT_TRUE(std::isfinite(frame.bones[0].position.y));
}

}  // namespace vistrel
