// The face-state frame (mirrored view, right-handed) against Unity's (left-handed, y up), for a
// table of known turns: where the avatar's nose and crown point afterwards, in both mirror
// settings, and that the conversion keeps rotations consistent with positions.
#include <cmath>

#include <gtest/gtest.h>

#include "vmc/unity_coordinates.h"

namespace vistrel {

namespace {

constexpr float kPi = 3.14159265358979f;

Quaternion turn(float ax, float ay, float az, float degrees) {
  const float n = std::sqrt(ax * ax + ay * ay + az * az);
  const float h = degrees * kPi / 360.0f;
  return Quaternion{ax / n * std::sin(h), ay / n * std::sin(h), az / n * std::sin(h), std::cos(h)};
}

void expectNear(const Vector3& a, const Vector3& b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

// In Unity the avatar faces +z toward the receiver's camera, its own right is +x and the screen's
// right is -x. s = sin 30°, c = cos 30°.
constexpr float s = 0.5f;
const float c = std::sqrt(3.0f) / 2;

struct KnownTurn {
  const char* what;
  Quaternion view;  // the face's rotation in the library's view frame
  bool mirror;
  Vector3 nose;   // the avatar's forward (0, 0, 1) after the turn, Unity axes
  Vector3 crown;  // its up (0, 1, 0) after the turn
};

const KnownTurn kTurns[] = {
    {"facing the camera, mirrored", Quaternion{}, true, {0, 0, 1}, {0, 1, 0}},
    {"facing the camera, not mirrored", Quaternion{}, false, {0, 0, 1}, {0, 1, 0}},
    // The user turns 30° to their own left: in the mirrored image the nose goes to the image's
    // left (view -x). Mirrored, the avatar's nose goes to screen left too, which is Unity +x,
    // the avatar's own right; not mirrored it goes to the avatar's own left (-x).
    {"user turns left, mirrored", turn(0, 1, 0, -30), true, {s, 0, c}, {0, 1, 0}},
    {"user turns left, not mirrored", turn(0, 1, 0, -30), false, {-s, 0, c}, {0, 1, 0}},
    // Chin up 30°: the nose rises (view +y) whatever the mirror.
    {"chin up, mirrored", turn(1, 0, 0, -30), true, {0, s, c}, {0, c, -s}},
    {"chin up, not mirrored", turn(1, 0, 0, -30), false, {0, s, c}, {0, c, -s}},
    // Head tilted so that the crown leans to the image's right (clockwise in the mirrored
    // image): mirrored, it leans to screen right (Unity -x) as well.
    {"tilt to image right, mirrored", turn(0, 0, 1, -30), true, {0, 0, 1}, {-s, c, 0}},
    {"tilt to image right, not mirrored", turn(0, 0, 1, -30), false, {0, 0, 1}, {s, c, 0}},
};

}  // namespace

TEST(UnityCoordinates, KnownTurnsPointTheAvatarWhereTheUserPoints) {
  for (const KnownTurn& t : kTurns) {
    const UnityCoordinates coordinates(t.mirror);
    const Quaternion q = coordinates.rotation(t.view);
    expectNear(rotate(q, Vector3{0, 0, 1}), t.nose, t.what);
    expectNear(rotate(q, Vector3{0, 1, 0}), t.crown, t.what);
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-6f) << t.what;
  }
}

TEST(UnityCoordinates, RotationsAgreeWithPositionsUnderEveryTurn) {
  // Turning in the view frame then converting equals converting then turning in Unity's, for
  // combined turns about all three axes, so bones and positions can never disagree.
  const Quaternion turns[] = {turn(1, 2, 3, 40), turn(-2, 1, 0.5f, 75), turn(0.3f, -1, 2, -120),
                              multiply(turn(0, 1, 0, 25), turn(1, 0, 0, -15))};
  const Vector3 points[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.3f, -0.7f, 2.0f}};
  for (bool mirror : {true, false}) {
    const UnityCoordinates coordinates(mirror);
    for (const Quaternion& view : turns) {
      const Quaternion unity = coordinates.rotation(view);
      for (const Vector3& p : points) {
        const Vector3 a = coordinates.position(rotate(view, p));
        const Vector3 b = rotate(unity, coordinates.position(p));
        expectNear(a, b, mirror ? "mirrored" : "not mirrored");
      }
    }
  }
}

TEST(UnityCoordinates, PositionsBecomeMetresAndMirrorAcrossTheScreen) {
  const Vector3 view{10, -5, -60};  // 10 cm toward the image's right, 60 cm from the camera
  expectNear(UnityCoordinates(true).position(view), Vector3{-0.1f, -0.05f, -0.6f}, "mirrored");
  expectNear(UnityCoordinates(false).position(view), Vector3{0.1f, -0.05f, -0.6f}, "plain");
}

TEST(UnityCoordinates, BrokenQuaternionsBecomeTheIdentity) {
  const float nan = std::nanf("");
  const Quaternion bad[] = {Quaternion{0, 0, 0, 0}, Quaternion{nan, 0, 0, 1},
                            Quaternion{0, INFINITY, 0, 1}};
  for (const Quaternion& q : bad) {
    const Quaternion u = UnityCoordinates(true).rotation(q);
    EXPECT_EQ(u.w, 1.0f);
    EXPECT_EQ(u.x * u.x + u.y * u.y + u.z * u.z, 0.0f);
  }
  // Scaled and sign-flipped quaternions are the same turn, sent with w >= 0 and unit length.
  const Quaternion q = normalised(Quaternion{0, -2, 0, -2});
  EXPECT_NEAR(q.y, 0.70710678f, 1e-6f);
  EXPECT_NEAR(q.w, 0.70710678f, 1e-6f);
}

TEST(UnityCoordinates, NeckAndHeadSharesComposeToTheWholeTurn) {
  const Quaternion whole = normalised(turn(0.2f, 1, -0.4f, 50));
  for (float share : {0.0f, 0.3f, 0.5f, 1.0f}) {
    const Quaternion neck = fractionOf(whole, share);
    const Quaternion head = fractionOf(whole, 1 - share);
    const Quaternion both = multiply(neck, head);
    EXPECT_NEAR(both.x, whole.x, 1e-5f) << share;
    EXPECT_NEAR(both.y, whole.y, 1e-5f) << share;
    EXPECT_NEAR(both.z, whole.z, 1e-5f) << share;
    EXPECT_NEAR(both.w, whole.w, 1e-5f) << share;
    EXPECT_NEAR(2 * std::acos(neck.w) * 180 / kPi, 50 * share, 1e-2f) << share;
  }
}

}  // namespace vistrel
