#include <algorithm>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "landmarks/landmark_layout.h"
#include "landmarks/landmark_model.h"

namespace vistrel {

namespace {

bool inMesh(int index) {
  return index >= 0 && index < kMeshPointCount;
}
bool inDense(int index) {
  return index >= 0 && index < kMeshWithIrisCount;
}

TEST(LayoutTables, RefinementMapsAreDisjointMeshIndicesWithoutRepeats) {
  std::set<int> seen;
  int total = 0;
  auto take = [&](const int* map, int count, const char* name) {
    for (int k = 0; k < count; ++k) {
      EXPECT_TRUE(inMesh(map[k])) << name << "[" << k << "] = " << map[k];
      EXPECT_TRUE(seen.insert(map[k]).second) << name << "[" << k << "] = " << map[k] << " repeats";
      ++total;
    }
  };
  take(kLipsMap, kLipsPointCount, "lips");
  take(kLeftEyeMap, kEyePointCount, "left eye");
  take(kRightEyeMap, kEyePointCount, "right eye");
  EXPECT_EQ(total, 222);
  EXPECT_EQ(seen.size(), 222u);
}

TEST(LayoutTables, DepthRingsAreTheFirstSixteenEyeMapEntries) {
  for (int k = 0; k < kDepthRingCount; ++k) {
    EXPECT_EQ(kLeftEyeDepthRing[k], kLeftEyeMap[k]) << k;
    EXPECT_EQ(kRightEyeDepthRing[k], kRightEyeMap[k]) << k;
    EXPECT_TRUE(inMesh(kLeftEyeDepthRing[k]));
    EXPECT_TRUE(inMesh(kRightEyeDepthRing[k]));
  }
}

TEST(LayoutTables, OutputLayoutIndicesAndWeights) {
  for (int k = 0; k < kOutputPointCount; ++k) {
    const LayoutEntry& e = kOutputLayout[k];
    EXPECT_TRUE(inDense(e.first)) << k;
    const bool pairGroup = k <= 16 || (k >= 27 && k <= 35);  // contour and nose
    if (pairGroup) {
      EXPECT_TRUE(inDense(e.second)) << k;
      EXPECT_GT(e.weight, 0.0f) << k;
      EXPECT_LT(e.weight, 1.0f) << k;
    } else {
      EXPECT_EQ(e.second, kNoSecond) << k;
    }
  }
  EXPECT_EQ(kOutputLayout[2].weight, static_cast<float>(3.0 / 7.0));
  EXPECT_EQ(kOutputLayout[28].weight, static_cast<float>(2.0 / 3.0));
  EXPECT_EQ(kOutputLayout[68].first, 468);
  EXPECT_EQ(kOutputLayout[69].first, 473);
}

// A dense set whose every point differs from every other, so a wrong index shows.
DenseLandmarks distinctDense() {
  DenseLandmarks dense;
  for (int p = 0; p < kMeshWithIrisCount; ++p) {
    dense.points[p] = cv::Point3f(1.5f + p * 1.25f, 700.0f - p * 0.75f, -3.0f + p * 0.1f);
  }
  return dense;
}

class ToLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    dense_ = distinctDense();
    std::fill(std::begin(out_), std::end(out_), cv::Point3f(-1, -1, -1));
    LandmarkModel::toLayout(dense_, out_);
  }
  void expectExactly(int output, int densePoint) const {
    EXPECT_EQ(out_[output].x, dense_.points[densePoint].x) << "output " << output;
    EXPECT_EQ(out_[output].y, dense_.points[densePoint].y) << "output " << output;
    EXPECT_EQ(out_[output].z, dense_.points[densePoint].z) << "output " << output;
  }
  void expectBlend(int output, int a, float weightA, int b, float weightB) const {
    const cv::Point3f& pa = dense_.points[a];
    const cv::Point3f& pb = dense_.points[b];
    EXPECT_NEAR(out_[output].x, weightA * pa.x + weightB * pb.x, 1e-3) << "output " << output;
    EXPECT_NEAR(out_[output].y, weightA * pa.y + weightB * pb.y, 1e-3) << "output " << output;
    EXPECT_NEAR(out_[output].z, weightA * pa.z + weightB * pb.z, 1e-4) << "output " << output;
  }
  DenseLandmarks dense_;
  cv::Point3f out_[kOutputPointCount];
};

TEST_F(ToLayout, SameIndexPairsReproduceTheirPointExactly) {
  const std::vector<std::pair<int, int>> cases = {{1, 234},  {8, 152}, {15, 454}, {27, 168},
                                                  {30, 4},   {31, 98}, {32, 97},  {33, 2},
                                                  {34, 326}, {35, 327}};
  for (const auto& [output, densePoint] : cases) expectExactly(output, densePoint);
}

TEST_F(ToLayout, PairsBlendByTheirWeights) {
  expectBlend(0, 162, 0.5f, 127, 0.5f);
  expectBlend(2, 93, 4.0f / 7, 132, 3.0f / 7);
  expectBlend(28, 6, 1.0f / 3, 197, 2.0f / 3);
}

TEST_F(ToLayout, SingleEntriesCopyTheirPoint) {
  expectExactly(17, 70);
  expectExactly(39, 133);
  expectExactly(42, 362);
  expectExactly(67, 87);
  expectExactly(68, 468);
  expectExactly(69, 473);
}

TEST_F(ToLayout, WritesEveryOutput) {
  for (int k = 0; k < kOutputPointCount; ++k) {
    EXPECT_NE(out_[k].z, -1.0f) << k;
  }
}

}  // namespace

}  // namespace vistrel
