// The VRM presets and perfect-sync clips made from the expression coefficients: the vowel table,
// blinks and sides under the mirror setting, names and value ranges.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vmc/avatar_expressions.h"

namespace vistrel {

namespace {

using Coefficients = float[VISTREL_BLENDSHAPE_COUNT];

struct MouthCase {
  const char* what;
  float jawOpen, funnel, pucker, stretch, smile;
  float a, i, u, e, o;
};

// open, round = max(funnel, pucker), spread = max(stretch, smile):
// A = open(1-r)(1-s), E = open s(1-r), O = open r, I = (1-open) s(1-r), U = (1-open) r.
const MouthCase kMouths[] = {
    {"relaxed closed mouth", 0, 0, 0, 0, 0, /*a*/ 0, /*i*/ 0, /*u*/ 0, /*e*/ 0, /*o*/ 0},
    {"wide open, relaxed lips: A", 1, 0, 0, 0, 0, 1, 0, 0, 0, 0},
    {"closed, lips spread: I", 0, 0, 0, 1, 0, 0, 1, 0, 0, 0},
    {"closed, lips rounded: U", 0, 0, 1, 0, 0, 0, 0, 1, 0, 0},
    {"half open, spread by a smile: E", 0.5f, 0, 0, 0, 1, 0, 0.5f, 0, 0.5f, 0},
    {"open and funnelled: O", 1, 1, 0, 0, 0, 0, 0, 0, 0, 1},
    {"half open, half round", 0.5f, 0.5f, 0.2f, 0, 0, 0.25f, 0, 0.25f, 0, 0.25f},
    {"round beats spread", 0.4f, 0.5f, 0, 0.6f, 0, 0.4f * 0.5f * 0.4f, 0.6f * 0.6f * 0.5f,
     0.6f * 0.5f, 0.4f * 0.6f * 0.5f, 0.4f * 0.5f},
};

void setMouth(Coefficients& b, const MouthCase& m) {
  for (float& v : b) v = 0;
  b[VISTREL_BLENDSHAPE_JAW_OPEN] = m.jawOpen;
  b[VISTREL_BLENDSHAPE_MOUTH_FUNNEL] = m.funnel;
  b[VISTREL_BLENDSHAPE_MOUTH_PUCKER] = m.pucker;
  b[VISTREL_BLENDSHAPE_MOUTH_STRETCH_LEFT] = m.stretch;
  b[VISTREL_BLENDSHAPE_MOUTH_STRETCH_RIGHT] = m.stretch;
  b[VISTREL_BLENDSHAPE_MOUTH_SMILE_LEFT] = m.smile;
  b[VISTREL_BLENDSHAPE_MOUTH_SMILE_RIGHT] = m.smile;
}

float valueOf(const std::vector<BlendValue>& values, const std::string& name) {
  for (const BlendValue& v : values) {
    if (name == v.name) return v.value;
  }
  ADD_FAILURE() << name << " was not sent";
  return -1;
}

}  // namespace

TEST(AvatarExpressions, VowelsFollowTheMouthTable) {
  Coefficients b;
  for (const MouthCase& m : kMouths) {
    setMouth(b, m);
    const AvatarExpressions::Vowels v = AvatarExpressions::vowels(b);
    EXPECT_NEAR(v.a, m.a, 1e-6f) << m.what;
    EXPECT_NEAR(v.i, m.i, 1e-6f) << m.what;
    EXPECT_NEAR(v.u, m.u, 1e-6f) << m.what;
    EXPECT_NEAR(v.e, m.e, 1e-6f) << m.what;
    EXPECT_NEAR(v.o, m.o, 1e-6f) << m.what;
  }
}

TEST(AvatarExpressions, VowelsNeverAddUpToMoreThanOne) {
  Coefficients b;
  const float steps[] = {0, 0.25f, 0.5f, 0.75f, 1};
  for (float open : steps) {
    for (float round : steps) {
      for (float spread : steps) {
        setMouth(b, MouthCase{"", open, round, 0, spread, 0, 0, 0, 0, 0, 0});
        const AvatarExpressions::Vowels v = AvatarExpressions::vowels(b);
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

TEST(AvatarExpressions, MirroredBlinksCloseTheAvatarEyeOnTheSameSideOfTheScreen) {
  Coefficients b = {};
  b[VISTREL_BLENDSHAPE_EYE_BLINK_LEFT] = 0.9f;  // the user's own left eye
  b[VISTREL_BLENDSHAPE_EYE_BLINK_RIGHT] = 0.1f;
  b[VISTREL_BLENDSHAPE_MOUTH_SMILE_LEFT] = 0.7f;
  std::vector<BlendValue> out;
  AvatarExpressions(/*mirror=*/true, /*perfectSync=*/true).map(b, out);
  EXPECT_FLOAT_EQ(valueOf(out, "Blink_R"), 0.9f);
  EXPECT_FLOAT_EQ(valueOf(out, "Blink_L"), 0.1f);
  EXPECT_FLOAT_EQ(valueOf(out, "EyeBlinkRight"), 0.9f);
  EXPECT_FLOAT_EQ(valueOf(out, "MouthSmileRight"), 0.7f);
  EXPECT_FLOAT_EQ(valueOf(out, "MouthSmileLeft"), 0.0f);

  AvatarExpressions(/*mirror=*/false, /*perfectSync=*/true).map(b, out);
  EXPECT_FLOAT_EQ(valueOf(out, "Blink_L"), 0.9f);
  EXPECT_FLOAT_EQ(valueOf(out, "Blink_R"), 0.1f);
  EXPECT_FLOAT_EQ(valueOf(out, "EyeBlinkLeft"), 0.9f);
  EXPECT_FLOAT_EQ(valueOf(out, "MouthSmileLeft"), 0.7f);
}

TEST(AvatarExpressions, NamesArePresetsThenEveryCoefficientCapitalised) {
  const std::vector<std::string> presets = {"Blink_L", "Blink_R", "A", "I", "U", "E", "O"};
  EXPECT_EQ(AvatarExpressions(true, false).names(), presets);
  const std::vector<std::string> all = AvatarExpressions(true, true).names();
  ASSERT_EQ(all.size(), presets.size() + VISTREL_BLENDSHAPE_COUNT);
  const char* const coefficients[] = VISTREL_BLENDSHAPE_NAMES;
  for (int k = 0; k < VISTREL_BLENDSHAPE_COUNT; ++k) {
    std::string expected = coefficients[k];
    expected[0] = static_cast<char>(expected[0] - 'a' + 'A');
    EXPECT_EQ(all[presets.size() + k], expected);
  }
  EXPECT_EQ(all[presets.size() + VISTREL_BLENDSHAPE_JAW_OPEN], "JawOpen");
  EXPECT_EQ(all[presets.size() + VISTREL_BLENDSHAPE_BROW_INNER_UP], "BrowInnerUp");
}

TEST(AvatarExpressions, OutOfRangeAndBrokenCoefficientsAreClamped) {
  Coefficients b;
  for (float& v : b) v = 3.0f;
  b[VISTREL_BLENDSHAPE_EYE_BLINK_LEFT] = std::nanf("");
  b[VISTREL_BLENDSHAPE_EYE_BLINK_RIGHT] = -2.0f;
  std::vector<BlendValue> out;
  AvatarExpressions(true, true).map(b, out);
  ASSERT_EQ(out.size(), 7u + VISTREL_BLENDSHAPE_COUNT);
  for (const BlendValue& v : out) {
    EXPECT_GE(v.value, 0.0f) << v.name;
    EXPECT_LE(v.value, 1.0f) << v.name;
  }
  EXPECT_EQ(valueOf(out, "Blink_L"), 0.0f);
  EXPECT_EQ(valueOf(out, "Blink_R"), 0.0f);
}

}  // namespace vistrel
