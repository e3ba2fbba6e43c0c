// The 1064-byte record handed to the host: byte layout and centring on point 30.
#include <gtest/gtest.h>

#include <cstring>

#include "session/face_open_data.h"

namespace vistrel {

namespace {

template <typename T>
T readAt(const unsigned char* bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

TEST(FaceOpenData, FieldsSitAtTheirByteOffsets) {
  FaceResult result;
  result.hasFace = true;
  result.updated = true;
  result.imageWidth = 1280;
  result.imageHeight = 720;
  for (int k = 0; k < kFacePointCount; ++k) result.points[k] = cv::Point3f(k, 2.0f * k, -k);
  result.points[30] = cv::Point3f(640, 360, 7);  // already centred: no shift

  FaceOpenData data;
  std::memset(&data, 0xAB, sizeof data);  // stale bytes must not survive
  fillFaceOpenData(result, data);
  unsigned char bytes[sizeof(FaceOpenData)];
  std::memcpy(bytes, &data, sizeof bytes);

  ASSERT_EQ(sizeof bytes, 1064u);
  EXPECT_EQ(bytes[0], 1);
  for (int k = 0; k < kFacePointCount; ++k) {
    EXPECT_EQ(readAt<float>(bytes, 4 + 12 * k), result.points[k].x) << k;
    EXPECT_EQ(readAt<float>(bytes, 8 + 12 * k), result.points[k].y) << k;
    EXPECT_EQ(readAt<float>(bytes, 12 + 12 * k), result.points[k].z) << k;
  }
  for (size_t offset = 844; offset < 1052; ++offset) ASSERT_EQ(bytes[offset], 0) << offset;
  EXPECT_EQ(readAt<int32_t>(bytes, 1052), 1280);
  EXPECT_EQ(readAt<int32_t>(bytes, 1056), 720);
  EXPECT_EQ(bytes[1060], 1);
}

TEST(FaceOpenData, PointsMoveSoThatPointThirtySitsAtTheImageCentre) {
  FaceResult result;
  result.imageWidth = 640;
  result.imageHeight = 480;
  for (int k = 0; k < kFacePointCount; ++k)
    result.points[k] = cv::Point3f(10.0f * k, 3.0f * k, 0.25f * k);
  result.points[30] = cv::Point3f(100, 50, 4);

  FaceOpenData data;
  fillFaceOpenData(result, data);
  EXPECT_EQ(data.points[30].x, 320.0f);
  EXPECT_EQ(data.points[30].y, 240.0f);
  EXPECT_EQ(data.points[30].z, 4.0f);
  for (int k = 0; k < kFacePointCount; ++k) {
    EXPECT_FLOAT_EQ(data.points[k].x, result.points[k].x + 220.0f) << k;
    EXPECT_FLOAT_EQ(data.points[k].y, result.points[k].y + 190.0f) << k;
    EXPECT_EQ(data.points[k].z, result.points[k].z) << k;
  }
}

TEST(FaceOpenData, ZeroResultGivesAnAllZeroRecord) {
  FaceOpenData data;
  std::memset(&data, 0xFF, sizeof data);
  fillFaceOpenData(FaceResult(), data);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&data);
  for (size_t i = 0; i < sizeof data; ++i) ASSERT_EQ(bytes[i], 0) << i;
}

}  // namespace

}  // namespace vistrel
