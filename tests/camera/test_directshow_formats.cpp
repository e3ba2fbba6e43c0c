// The format catalogue of a DirectShow pin, subtype names, the grabber's type and the rules that
// choose a format.
#include <gtest/gtest.h>

#include "camera/directshow/directshow_formats.h"
#include "camera/video_format.h"
#include "fake_directshow/fake_directshow.h"
#include "first_device_catalogue.h"

namespace vistrel::camera {
namespace {

using fake::videoInfoType;

const Guid kYuy2 = fourccSubtype(0x32595559);
const Guid kMjpg = fourccSubtype(0x47504A4D);

// The catalogue of the first device of a simulated framework offering `types`.
std::vector<VideoFormat> catalogueOf(std::vector<MediaType> types) {
  auto framework = std::make_shared<fake::FakeDirectShow>();
  fake::Device device;
  device.mediaTypes = std::move(types);
  device.currentFormat = videoInfoType(kYuy2, 640, 480, 333333);  // opening reads it first
  framework->addDevice(device);
  DirectShowBackend backend(framework);
  std::vector<VideoFormat> catalogue = {{1, 1, "stale", 1}};
  EXPECT_TRUE(firstDeviceCatalogue(backend, catalogue));
  return catalogue;
}

TEST(FormatCatalogue, KeepsDeviceOrderAndDropsExactRepeats) {
  const auto catalogue = catalogueOf({
      videoInfoType(kYuy2, 640, 480, 333333),
      videoInfoType(kMjpg, 640, 480, 333333),  // same size, other subtype: kept
      videoInfoType(kYuy2, 640, 480, 333333),  // repeat: dropped
      videoInfoType(kYuy2, 320, 240, 333333),  // smaller after larger: not sorted
      videoInfoType(kYuy2, 640, 480, 333334),  // 29 fps: another rate, kept
  });
  const std::vector<VideoFormat> expected = {{640, 480, "YUY2", 30},
                                             {640, 480, "MJPG", 30},
                                             {320, 240, "YUY2", 30},
                                             {640, 480, "YUY2", 29}};
  EXPECT_EQ(catalogue, expected);
}

TEST(FormatCatalogue, PassesOverTypesThatAreNotAFullVideoInfoHeader) {
  MediaType shortBlock = videoInfoType(kYuy2, 800, 600, 333333);
  shortBlock.formatSize = 87;
  MediaType noBlock = videoInfoType(kYuy2, 1024, 768, 333333);
  noBlock.hasFormatBlock = false;
  MediaType videoInfo2 = videoInfoType(kYuy2, 1280, 720, 333333);
  videoInfo2.formatType = guids::kFormatVideoInfo2;
  const auto catalogue =
      catalogueOf({shortBlock, noBlock, videoInfo2, videoInfoType(kYuy2, 320, 240, 333333)});
  ASSERT_EQ(catalogue.size(), 1u);
  EXPECT_EQ(catalogue[0].width, 320);
}

TEST(FormatCatalogue, KeepsNegativeHeightAsReported) {
  const auto catalogue = catalogueOf({videoInfoType(guids::kSubtypeRgb24, 640, -480, 333333)});
  ASSERT_EQ(catalogue.size(), 1u);
  EXPECT_EQ(catalogue[0].height, -480);
}

TEST(FormatCatalogue, EmptyWithoutPins) {
  auto framework = std::make_shared<fake::FakeDirectShow>();
  fake::Device device;
  device.hasPin = false;
  framework->addDevice(device);
  DirectShowBackend backend(framework);
  std::vector<VideoFormat> catalogue = {{1, 1, "stale", 1}};
  ASSERT_TRUE(firstDeviceCatalogue(backend, catalogue));
  EXPECT_TRUE(catalogue.empty());
}

TEST(FrameRate, TruncatesWholeFramesAndSurvivesAZeroInterval) {
  const struct {
    std::int64_t interval;
    std::int32_t rate;
  } cases[] = {{333333, 30}, {333334, 29}, {166666, 60}, {10000000, 1}, {20000000, 0}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(frameRateOf(c.interval), c.rate) << c.interval;
}

TEST(SubtypeName, NamesRgbTypesAndSpellsOthersAsFourcc) {
  const struct {
    Guid subtype;
    std::string name;
  } cases[] = {
      {guids::kSubtypeRgb24, "RGB24"},
      {guids::kSubtypeRgb32, "RGB32"},
      {guids::kSubtypeRgb555, "RGB555"},
      {guids::kSubtypeRgb4, "RGB4"},
      {guids::kSubtypeRgb8, "RGB8"},
      {guids::kSubtypeRgb565, "RGB565"},
      {guids::kSubtypeRgb1, "RGB1"},
      {guids::kSubtypeArgb32, "ARGB32"},
      {kYuy2, "YUY2"},
      {kMjpg, "MJPG"},
      {fourccSubtype(0x3231564E), "NV12"},
      {fourccSubtype(0x00323159), std::string("Y12\0", 4)},
      // Only Data1 counts: an RGB-family GUID with another Data1 is a FOURCC too.
      {Guid{0x34363248, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}}, "H264"},
  };
  for (const auto& c : cases) {
    const std::string name = subtypeName(c.subtype);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(name.size(), c.name.size());
  }
}

TEST(NearestFormat, PicksTheSmallestPixelDifferenceFirstOnTies) {
  const std::vector<VideoFormat> common = {
      {640, 480, "YUY2", 30}, {1280, 720, "MJPG", 30}, {1920, 1080, "MJPG", 30}};
  const std::vector<VideoFormat> upTo720 = {{640, 480, "YUY2", 30}, {1280, 720, "MJPG", 30}};
  const std::vector<VideoFormat> around640 = {{800, 600, "YUY2", 30}, {480, 360, "YUY2", 30}};
  const std::vector<VideoFormat> tie = {{960, 320, "YUY2", 30}, {320, 960, "YUY2", 30}};
  const std::vector<VideoFormat> rotated = {{720, 1280, "YUY2", 60}, {1280, 720, "YUY2", 30}};
  const struct {
    const std::vector<VideoFormat>& catalogue;
    int width, height, chosen;
  } cases[] = {
      {common, 1280, 720, 1}, {upTo720, 1920, 1080, 1}, {around640, 640, 480, 1},
      {tie, 640, 480, 0},     {rotated, 1280, 720, 0},  {common, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nearestFormat(c.catalogue, c.width, c.height), c.chosen)
        << c.width << "x" << c.height;
  }
  EXPECT_EQ(nearestFormat({}, 640, 480), -1);
}

TEST(ChooseFormat, PrefersTheNearestConvertibleEntry) {
  VideoFormat h264{1920, 1080, "H264", 30};
  h264.convertible = false;
  const std::vector<VideoFormat> mixed = {h264, {640, 480, "YUY2", 30}, {1280, 720, "MJPG", 30}};
  const std::vector<VideoFormat> onlyH264 = {h264};
  const struct {
    const std::vector<VideoFormat>& catalogue;
    int width, height, chosen;
  } cases[] = {{mixed, 1920, 1080, 2}, {mixed, 640, 480, 1}, {onlyH264, 640, 480, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(chooseFormat(c.catalogue, c.width, c.height), c.chosen) << c.width;
  }
  EXPECT_EQ(chooseFormat({}, 640, 480), -1);
}

TEST(CatalogueEntry, MarksWhatWindowsCanDecode) {
  EXPECT_TRUE(videoFormatOf(videoInfoType(kMjpg, 640, 480, 333333)).convertible);
  EXPECT_TRUE(videoFormatOf(videoInfoType(kYuy2, 640, 480, 333333)).convertible);
  EXPECT_TRUE(videoFormatOf(videoInfoType(guids::kSubtypeRgb24, 640, 480, 333333)).convertible);
  EXPECT_FALSE(videoFormatOf(videoInfoType(fourccSubtype(0x34363248), 640, 480, 0)).convertible);
}

TEST(NearestFormat, DifferenceDoesNotOverflow) {
  // 65536 x 32768 wraps to INT32_MIN in 32 bits; its distance to INT32_MAX needs 64 bits.
  const std::vector<VideoFormat> catalogue = {{65536, 32768, "YUY2", 30}, {1, 1, "YUY2", 30}};
  EXPECT_EQ(nearestFormat(catalogue, 46341, 46340), 1);
}

TEST(GrabberMediaType, FollowsTheScreenDepth) {
  const struct {
    int bits;
    const Guid* subtype;
  } cases[] = {{8, &guids::kSubtypeRgb8},
               {16, &guids::kSubtypeRgb555},
               {24, &guids::kSubtypeRgb24},
               {32, &guids::kSubtypeRgb32}};
  for (const auto& c : cases) {
    MediaType type;
    ASSERT_TRUE(grabberMediaType(c.bits, type));
    EXPECT_EQ(type.subtype, *c.subtype);
    EXPECT_EQ(type.majorType, guids::kMediaTypeVideo);
    EXPECT_EQ(type.formatType, guids::kFormatVideoInfo);
    EXPECT_FALSE(type.hasFormatBlock);
    EXPECT_EQ(type.formatSize, 0u);
  }
  MediaType type;
  EXPECT_FALSE(grabberMediaType(15, type));
}

}  // namespace
}  // namespace vistrel::camera
