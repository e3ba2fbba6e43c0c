// Packing the sample clip's frames: every picture comes back byte for byte, whatever the
// differences between its rows. Built twice: with the vector unpacking the library uses on this
// machine, and with the portable one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "camera/sample/frame_packing.h"
#include "camera/sample/sample_clip.h"
#include "camera/sample/sample_portrait.h"

namespace vistrel {

namespace {

using namespace vistrel::camera::sample;

constexpr std::uint8_t kBackground = kSampleBackgroundLevel;

#if defined(VISTREL_PORTABLE_FRAME_PACKING)
#define PACKING PortableFramePacking
#else
#define PACKING FramePacking
#endif

bool roundTrips(const cv::Mat& picture, std::size_t* packedBytes = nullptr) {
  const std::vector<std::uint8_t> packed = packFrame(picture, kBackground);
  if (packed.empty()) return false;
  if (packedBytes != nullptr) *packedBytes = packed.size();
  cv::Mat unpacked(picture.size(), picture.type(), cv::Scalar::all(7));
  unpackFrame(packed.data(), kBackground, unpacked);
  return cv::norm(unpacked, picture, cv::NORM_INF) == 0;
}

TEST(PACKING, GivesBackTheClipsMovingFramesAndPacksThemSmall) {
  const SampleClip clip(samplePortrait());
  for (int index : {0, 37, 75, 112, kSampleMovingFrames - 1}) {
    const cv::Mat frame = clip.frame(index).image;
    std::size_t bytes = 0;
    EXPECT_TRUE(roundTrips(frame, &bytes)) << "frame " << index;
    // The portrait covers about half of each frame; its bytes pack to about two thirds.
    EXPECT_LT(bytes, frame.total() * 3 * 4 / 10) << "frame " << index;
  }
}

// Rows that differ from the row above by each step at and beyond the limits of every width,
// cycling, over a background border; and pictures that leave nothing or everything raw.
TEST(PACKING, GivesBackEveryKindOfRow) {
  const int steps[] = {0, 1, -2, 2, -3, 7, -8, 8, -9, 31, -32, 32, -33, 127, -128};
  cv::Mat stepped(48, 64, CV_8UC3, cv::Scalar::all(kBackground));
  int level = 120;
  for (int y = 0; y < stepped.rows; ++y) {
    level = (level + steps[y % (sizeof steps / sizeof steps[0])]) & 0xFF;
    stepped.row(y).colRange(3 + y % 5, 61 - y % 7).setTo(cv::Scalar(level, 255 - level, level / 2));
  }
  cv::Mat noise(48, 64, CV_8UC3);
  cv::randu(noise, 0, 256);
  cv::Mat edges(48, 64, CV_8UC3, cv::Scalar::all(kBackground));
  edges.col(0).setTo(cv::Scalar(1, 2, 3));
  edges.col(63).setTo(cv::Scalar(250, 90, 90));
  struct Case {
    const char* name;
    cv::Mat picture;
  };
  for (const Case& c :
       {Case{"steps", stepped}, Case{"noise", noise}, Case{"edges", edges},
        Case{"background", cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(kBackground))}}) {
    EXPECT_TRUE(roundTrips(c.picture)) << c.name;
  }
}

TEST(PACKING, RefusesPicturesItCannotPack) {
  EXPECT_TRUE(packFrame(cv::Mat(), kBackground).empty());
  EXPECT_TRUE(packFrame(cv::Mat(4, 64, CV_8UC1, cv::Scalar(1)), kBackground).empty()) << "grey";
  EXPECT_TRUE(packFrame(cv::Mat(4, 15, CV_8UC3, cv::Scalar::all(1)), kBackground).empty())
      << "rows not a whole number of 16-byte blocks";
}

}  // namespace

}  // namespace vistrel
