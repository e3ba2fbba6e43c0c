#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/face_geometry.h"
#include "landmarks/landmark_layout.h"
#include "landmarks/landmark_model.h"

namespace vistrel {

namespace {

// Made-up network outputs in the 192-unit frame, each value telling where it came from.
struct FakeOutputs {
  std::vector<float> faceFlag{2.0f};
  std::vector<float> mesh = series(3 * kMeshPointCount, 0.0f);
  std::vector<float> lips = series(2 * kLipsPointCount, 1000.0f);
  std::vector<float> leftEye = series(2 * kEyePointCount, 2000.0f);
  std::vector<float> rightEye = series(2 * kEyePointCount, 3000.0f);
  std::vector<float> leftIris = series(2 * kIrisPointCount, 4000.0f);
  std::vector<float> rightIris = series(2 * kIrisPointCount, 5000.0f);

  static std::vector<float> series(int count, float base) {
    std::vector<float> values(count);
    for (int i = 0; i < count; ++i) values[i] = base + 0.5f * i;
    return values;
  }
  LandmarkOutputs view() const {
    LandmarkOutputs o;
    o.faceFlag = &faceFlag;
    o.mesh = &mesh;
    o.lips = &lips;
    o.leftEye = &leftEye;
    o.rightEye = &rightEye;
    o.leftIris = &leftIris;
    o.rightIris = &rightIris;
    return o;
  }
};

bool isRefined(int p) {
  for (int k = 0; k < kLipsPointCount; ++k) {
    if (kLipsMap[k] == p) return true;
  }
  for (int k = 0; k < kEyePointCount; ++k) {
    if (kLeftEyeMap[k] == p || kRightEyeMap[k] == p) return true;
  }
  return false;
}

struct ScaleCase {
  float sx;
  float sy;
  float sz;
};

class DecodeScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(DecodeScale, StretchesXAndYAndDepthByTheLargerFactor) {
  const ScaleCase c = GetParam();
  const FakeOutputs fake;
  DenseLandmarks dense{};
  float score = 0.0f;
  ASSERT_TRUE(LandmarkModel::decode(fake.view(), c.sx, c.sy, dense, score));
  int unrefined = 0;
  for (int p = 0; p < kMeshPointCount; ++p) {
    EXPECT_EQ(dense.points[p].z, c.sz * fake.mesh[3 * p + 2]) << p;
    if (isRefined(p)) continue;
    ++unrefined;
    EXPECT_EQ(dense.points[p].x, c.sx * fake.mesh[3 * p]) << p;
    EXPECT_EQ(dense.points[p].y, c.sy * fake.mesh[3 * p + 1]) << p;
  }
  EXPECT_EQ(unrefined, 246);
  for (int k = 0; k < kLipsPointCount; ++k) {
    EXPECT_EQ(dense.points[kLipsMap[k]].x, c.sx * fake.lips[2 * k]) << k;
    EXPECT_EQ(dense.points[kLipsMap[k]].y, c.sy * fake.lips[2 * k + 1]) << k;
  }
  for (int k = 0; k < kEyePointCount; ++k) {
    EXPECT_EQ(dense.points[kLeftEyeMap[k]].x, c.sx * fake.leftEye[2 * k]) << k;
    EXPECT_EQ(dense.points[kRightEyeMap[k]].y, c.sy * fake.rightEye[2 * k + 1]) << k;
  }
  for (int k = 0; k < kIrisPointCount; ++k) {
    EXPECT_EQ(dense.points[kLeftIrisFirst + k].x, c.sx * fake.leftIris[2 * k]) << k;
    EXPECT_EQ(dense.points[kRightIrisFirst + k].y, c.sy * fake.rightIris[2 * k + 1]) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Crops, DecodeScale,
                         ::testing::Values(ScaleCase{1.0f, 1.0f, 1.0f},  // 192 x 192
                                           ScaleCase{2.0f, 1.0f, 2.0f},  // 384 x 192
                                           ScaleCase{1.0f, 2.0f, 2.0f},  // 192 x 384
                                           ScaleCase{0.5f, 0.25f, 0.5f}));

TEST(Decode, ScoreIsTheSigmoidOfTheLogit) {
  FakeOutputs fake;
  DenseLandmarks dense{};
  float score = -1.0f;
  ASSERT_TRUE(LandmarkModel::decode(fake.view(), 1, 1, dense, score));
  EXPECT_EQ(score, sigmoid(2.0f));
  fake.faceFlag = {0.0f};
  ASSERT_TRUE(LandmarkModel::decode(fake.view(), 1, 1, dense, score));
  EXPECT_EQ(score, 0.5f);
}

TEST(Decode, IrisDepthIsTheMeanMeshDepthOfItsRing) {
  const FakeOutputs fake;
  DenseLandmarks dense{};
  float score = 0.0f;
  ASSERT_TRUE(LandmarkModel::decode(fake.view(), 2.0f, 1.0f, dense, score));
  for (const auto& [ring, first] : {std::pair{kLeftEyeDepthRing, kLeftIrisFirst},
                                    std::pair{kRightEyeDepthRing, kRightIrisFirst}}) {
    double sum = 0.0;
    for (int k = 0; k < kDepthRingCount; ++k) sum += 2.0 * fake.mesh[3 * ring[k] + 2];
    for (int k = 0; k < kIrisPointCount; ++k) {
      EXPECT_NEAR(dense.points[first + k].z, sum / kDepthRingCount, 1e-3) << first + k;
    }
  }
}

TEST(Decode, LongerOutputsAreReadUpToTheirListedLength) {
  FakeOutputs fake;
  fake.mesh.resize(fake.mesh.size() + 30, 9999.0f);
  fake.leftIris.resize(40, 9999.0f);
  DenseLandmarks dense{};
  float score = 0.0f;
  ASSERT_TRUE(LandmarkModel::decode(fake.view(), 1, 1, dense, score));
  for (const cv::Point3f& p : dense.points) {
    EXPECT_NE(p.x, 9999.0f);
    EXPECT_NE(p.y, 9999.0f);
  }
}

// Each output shortened by one value, or missing: the run is refused as a whole.
class DecodeShortOutput : public ::testing::TestWithParam<int> {};

TEST_P(DecodeShortOutput, RefusesTheRunAndLeavesTheDenseSetAlone) {
  FakeOutputs fake;
  std::vector<float>* outputs[] = {&fake.faceFlag, &fake.mesh,     &fake.lips,     &fake.leftEye,
                                   &fake.rightEye, &fake.leftIris, &fake.rightIris};
  std::vector<float>& shortened = *outputs[GetParam()];
  shortened.pop_back();
  shortened.shrink_to_fit();  // lets AddressSanitizer see a read past the end
  DenseLandmarks dense{};
  float score = 1.0f;
  EXPECT_FALSE(LandmarkModel::decode(fake.view(), 1, 1, dense, score));
  EXPECT_EQ(score, 0.0f);
  for (const cv::Point3f& p : dense.points) EXPECT_EQ(p, cv::Point3f(0, 0, 0));

  LandmarkOutputs missing = fake.view();
  shortened.push_back(0.0f);
  const std::vector<float>** slots[] = {&missing.faceFlag, &missing.mesh,     &missing.lips,
                                        &missing.leftEye,  &missing.rightEye, &missing.leftIris,
                                        &missing.rightIris};
  *slots[GetParam()] = nullptr;
  score = 1.0f;
  EXPECT_FALSE(LandmarkModel::decode(missing, 1, 1, dense, score));
  EXPECT_EQ(score, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(EachOutput, DecodeShortOutput, ::testing::Range(0, 7));

}  // namespace

}  // namespace vistrel
