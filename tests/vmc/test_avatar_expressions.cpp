// The VRM presets and perfect-sync clips made from the expression coefficients: the vowel table,
// the moods and gaze, blinks and sides under the mirror setting, names and value ranges.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vmc/avatar_expressions.h"

namespace vistrel {

namespace {

struct MouthCase {
  const char* what;
  float jawOpen, funnel, pucker, stretch, smile;
  float a, i, u, e, o;
};

// open, round = max(funnel, pucker), spread = stretch (a smile spreads no vowel),
// voiced = (open - 0.05) / 0.15 within 0..1:
// A = open(1-r)(1-s), E = open s(1-r), O = open r, I = voiced(1-open) s(1-r),
// U = voiced(1-open) r.
const MouthCase kMouths[] = {
    {"relaxed closed mouth", 0, 0, 0, 0, 0, /*a*/ 0, /*i*/ 0, /*u*/ 0, /*e*/ 0, /*o*/ 0},
    {"wide open, relaxed lips: A", 1, 0, 0, 0, 0, 1, 0, 0, 0, 0},
    {"closed, lips spread: no vowel", 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
    {"closed smile: no vowel (it is Joy)", 0, 0, 0, 0, 0.8f, 0, 0, 0, 0, 0},
    {"closed, lips rounded: no vowel", 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
    {"parted, lips spread: I", 0.2f, 0, 0, 1, 0, 0, 0.8f, 0, 0.2f, 0},
    {"barely parted, spread: I fades in", 0.1f, 0, 0, 1, 0, 0, 0.9f / 3, 0, 0.1f, 0},
    {"a jaw at rest, spread: no vowel yet", 0.05f, 0, 0, 1, 0, 0, 0, 0, 0.05f, 0},
    {"parted, lips rounded: U", 0.2f, 0, 1, 0, 0, 0, 0, 0.8f, 0, 0.2f},
    {"half open with a smile: A (the smile is Joy)", 0.5f, 0, 0, 0, 1, 0.5f, 0, 0, 0, 0},
    {"parted lips in a smile: no I", 0.15f, 0, 0, 0, 1, 0.15f, 0, 0, 0, 0},
    {"open and funnelled: O", 1, 1, 0, 0, 0, 0, 0, 0, 0, 1},
    {"half open, half round", 0.5f, 0.5f, 0.2f, 0, 0, 0.25f, 0, 0.25f, 0, 0.25f},
    {"round beats spread", 0.4f, 0.5f, 0, 0.6f, 0, 0.4f * 0.5f * 0.4f, 0.6f * 0.6f * 0.5f,
     0.6f * 0.5f, 0.4f * 0.6f * 0.5f, 0.4f * 0.5f},
};

// Both sides of a sided coefficient alike.
void setBoth(FaceCoefficients& c, int left, float v) {
  c.set(left, v);
  c.set(arkitPartner(left), v);
}

FaceCoefficients mouth(const MouthCase& m) {
  FaceCoefficients c;
  c.set(kJawOpen, m.jawOpen);
  c.set(kMouthFunnel, m.funnel);
  c.set(kMouthPucker, m.pucker);
  setBoth(c, kMouthStretchLeft, m.stretch);
  setBoth(c, kMouthSmileLeft, m.smile);
  return c;
}

float valueOf(const std::vector<BlendValue>& values, const std::string& name) {
  for (const BlendValue& v : values) {
    if (name == v.name) return v.value;
  }
  ADD_FAILURE() << name << " was not sent";
  return -1;
}

std::vector<std::string> namesOf(const std::vector<BlendValue>& values) {
  std::vector<std::string> names;
  for (const BlendValue& v : values) names.push_back(v.name);
  return names;
}

}  // namespace

TEST(AvatarExpressions, VowelsFollowTheMouthTable) {
  for (const MouthCase& m : kMouths) {
    const AvatarExpressions::Vowels v = AvatarExpressions::vowels(mouth(m));
    EXPECT_NEAR(v.a, m.a, 1e-6f) << m.what;
    EXPECT_NEAR(v.i, m.i, 1e-6f) << m.what;
    EXPECT_NEAR(v.u, m.u, 1e-6f) << m.what;
    EXPECT_NEAR(v.e, m.e, 1e-6f) << m.what;
    EXPECT_NEAR(v.o, m.o, 1e-6f) << m.what;
  }
}

TEST(AvatarExpressions, VowelsNeverAddUpToMoreThanOne) {
  const float steps[] = {0, 0.1f, 0.25f, 0.5f, 0.75f, 1};
  for (float open : steps) {
    for (float round : steps) {
      for (float spread : steps) {
        const AvatarExpressions::Vowels v =
            AvatarExpressions::vowels(mouth(MouthCase{"", open, round, 0, spread, 0}));
        for (float x : {v.a, v.i, v.u, v.e, v.o}) {
          EXPECT_GE(x, 0.0f);
          EXPECT_LE(x, 1.0f);
        }
        EXPECT_LE(v.a + v.i + v.u + v.e + v.o, 1.0f + 1e-6f)
            << "open " << open << " round " << round << " spread " << spread;
      }
    }
  }
}

struct MoodCase {
  const char* what;
  float smile, browDown, innerUp, outerUp, frown;
  float joy, angry, sorrow, fun;
};

// Joy = smile^2, Fun = smile(1 - smile), Angry = browDown(1 - smile),
// Sorrow = max(innerUp - outerUp, frown)(1 - smile).
const MoodCase kMoods[] = {
    {"neutral", 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"broad smile: Joy", 1, 0, 0, 0, 0, 1, 0, 0, 0},
    {"slight smile: mostly Fun", 0.3f, 0, 0, 0, 0, 0.09f, 0, 0, 0.21f},
    {"lowered brows: Angry", 0, 0.8f, 0, 0, 0, 0, 0.8f, 0, 0},
    {"lowered brows and a smile", 0.5f, 0.8f, 0, 0, 0, 0.25f, 0.4f, 0, 0.25f},
    {"inner brows up alone: Sorrow", 0, 0, 0.7f, 0.1f, 0, 0, 0, 0.6f, 0},
    {"all brows up (surprise): no Sorrow", 0, 0, 0.7f, 0.7f, 0, 0, 0, 0, 0},
    {"corners down: Sorrow", 0, 0, 0, 0, 0.5f, 0, 0, 0.5f, 0},
};

TEST(AvatarExpressions, MoodsFollowTheTable) {
  for (const MoodCase& m : kMoods) {
    FaceCoefficients c;
    setBoth(c, kMouthSmileLeft, m.smile);
    setBoth(c, kBrowDownLeft, m.browDown);
    c.set(kBrowInnerUp, m.innerUp);
    setBoth(c, kBrowOuterUpLeft, m.outerUp);
    setBoth(c, kMouthFrownLeft, m.frown);
    const AvatarExpressions::Moods got = AvatarExpressions::moods(c);
    EXPECT_NEAR(got.joy, m.joy, 1e-6f) << m.what;
    EXPECT_NEAR(got.angry, m.angry, 1e-6f) << m.what;
    EXPECT_NEAR(got.sorrow, m.sorrow, 1e-6f) << m.what;
    EXPECT_NEAR(got.fun, m.fun, 1e-6f) << m.what;
  }
}

TEST(AvatarExpressions, ClosedSmileIsJoyNotI) {
  FaceCoefficients c;
  c.set(kMouthSmileLeft, 0.7f);
  c.set(kMouthSmileRight, 0.8f);
  c.set(kJawOpen, 0.04f);  // lips together, the jaw at rest
  std::vector<BlendValue> out;
  AvatarExpressions(true, true, false).map(c, out);
  EXPECT_GT(valueOf(out, "Joy"), 0.5f);
  EXPECT_LT(valueOf(out, "I"), 0.05f);
}

TEST(AvatarExpressions, MirroredSidesBlinksAndGazeFollowTheScreen) {
  FaceCoefficients c;
  for (int k = 0; k < kArkitCount; ++k) c.set(k, 0);
  c.set(kEyeBlinkLeft, 0.9f);  // the user's own left eye
  c.set(kEyeBlinkRight, 0.1f);
  c.set(kMouthSmileLeft, 0.7f);
  c.set(kEyeLookOutLeft, 0.6f);  // both eyes look to the user's own left
  c.set(kEyeLookInRight, 0.6f);
  c.set(kEyeLookUpLeft, 0.4f);
  c.set(kEyeLookUpRight, 0.2f);
  std::vector<BlendValue> out;
  AvatarExpressions(/*mirror=*/true, true, /*perfectSync=*/true).map(c, out);
  EXPECT_FLOAT_EQ(valueOf(out, "Blink_R"), 0.9f);
  EXPECT_FLOAT_EQ(valueOf(out, "Blink_L"), 0.1f);
  EXPECT_FLOAT_EQ(valueOf(out, "EyeBlinkRight"), 0.9f);
  EXPECT_FLOAT_EQ(valueOf(out, "MouthSmileRight"), 0.7f);
  EXPECT_FLOAT_EQ(valueOf(out, "MouthSmileLeft"), 0.0f);
  EXPECT_FLOAT_EQ(valueOf(out, "LookRight"), 0.6f) << "a mirror image looks to its own right";
  EXPECT_FLOAT_EQ(valueOf(out, "LookLeft"), 0.0f);
  EXPECT_FLOAT_EQ(valueOf(out, "LookUp"), 0.3f);

  AvatarExpressions(/*mirror=*/false, true, /*perfectSync=*/true).map(c, out);
  EXPECT_FLOAT_EQ(valueOf(out, "Blink_L"), 0.9f);
  EXPECT_FLOAT_EQ(valueOf(out, "Blink_R"), 0.1f);
  EXPECT_FLOAT_EQ(valueOf(out, "EyeBlinkLeft"), 0.9f);
  EXPECT_FLOAT_EQ(valueOf(out, "MouthSmileLeft"), 0.7f);
  EXPECT_FLOAT_EQ(valueOf(out, "LookLeft"), 0.6f);
}

TEST(AvatarExpressions, NamesArePresetsThenEveryCoefficientReadCapitalised) {
  const std::vector<std::string> blinksAndVowels = {"Blink_L", "Blink_R", "A", "I", "U", "E", "O"};
  std::vector<std::string> presets = blinksAndVowels;
  presets.insert(presets.end(),
                 {"Joy", "Angry", "Sorrow", "Fun", "LookUp", "LookDown", "LookLeft", "LookRight"});
  FaceCoefficients all;
  for (int k = 0; k < kArkitCount; ++k) all.set(k, 0.5f);
  std::vector<BlendValue> out;
  AvatarExpressions(true, /*presets=*/false, false).map(all, out);
  EXPECT_EQ(namesOf(out), blinksAndVowels) << "--no-presets";
  AvatarExpressions(true, true, false).map(all, out);
  EXPECT_EQ(namesOf(out), presets);
  AvatarExpressions(true, true, true).map(all, out);
  ASSERT_EQ(out.size(), presets.size() + kArkitCount);
  for (int k = 0; k < kArkitCount; ++k) {
    std::string expected = arkitName(k);
    expected[0] = static_cast<char>(expected[0] - 'a' + 'A');
    EXPECT_EQ(out[presets.size() + k].name, expected);
  }
  EXPECT_STREQ(out[presets.size() + kJawOpen].name, "JawOpen");
  EXPECT_STREQ(out[presets.size() + kTongueOut].name, "TongueOut");

  // A library that reads 25 coefficients: only those are sent under their names.
  float first[VISTREL_BLENDSHAPE_COUNT] = {};
  AvatarExpressions(true, true, true).map(faceCoefficients(first), out);
  EXPECT_EQ(out.size(), presets.size() + VISTREL_BLENDSHAPE_COUNT);
  EXPECT_EQ(valueOf(out, "BrowInnerUp"), 0.0f);
}

TEST(AvatarExpressions, OutOfRangeAndBrokenCoefficientsAreClamped) {
  float b[VISTREL_BLENDSHAPE_COUNT];
  for (float& v : b) v = 3.0f;
  b[VISTREL_BLENDSHAPE_EYE_BLINK_LEFT] = std::nanf("");
  b[VISTREL_BLENDSHAPE_EYE_BLINK_RIGHT] = -2.0f;
  std::vector<BlendValue> out;
  AvatarExpressions(true, true, true).map(faceCoefficients(b), out);
  ASSERT_EQ(out.size(), 15u + VISTREL_BLENDSHAPE_COUNT);
  for (const BlendValue& v : out) {
    EXPECT_GE(v.value, 0.0f) << v.name;
    EXPECT_LE(v.value, 1.0f) << v.name;
  }
  EXPECT_EQ(valueOf(out, "Blink_L"), 0.0f);
  EXPECT_EQ(valueOf(out, "Blink_R"), 0.0f);
}

}  // namespace vistrel
