// What vistrel-track reads from an image file's header before decoding: the size for each
// checked format, the 100-megapixel limit, and whether the file holds what the header promises.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tools/tool_test_support.h"
#include "track/image_file_check.h"

namespace vistrel {

namespace {

class ImageFileCheck : public ToolTest {
 protected:
  std::string write(const std::string& name, const std::string& bytes) {
    return writeBytes(name, bytes);
  }
};

std::string encoded(const std::string& extension, const cv::Mat& image) {
  std::vector<unsigned char> bytes;
  EXPECT_TRUE(cv::imencode(extension, image, bytes)) << extension;
  return std::string(bytes.begin(), bytes.end());
}

cv::Mat testPicture(int channels) {
  cv::Mat picture(300, 500, channels == 1 ? CV_8UC1 : CV_8UC3);
  cv::randu(picture, 0, 255);
  return picture;
}

TEST_F(ImageFileCheck, ReadsTheSizeOfEveryCheckedFormatAndFindsWholeFilesWhole) {
  struct Case {
    const char* extension;
    int channels;
  };
  for (const Case& c : {Case{".png", 3}, Case{".jpg", 3}, Case{".bmp", 3}, Case{".ppm", 3},
                        Case{".pgm", 1}, Case{".pbm", 1}}) {
    SCOPED_TRACE(c.extension);
    const std::string bytes = encoded(c.extension, testPicture(c.channels));
    const ImageFileFacts whole = inspectImageFile(write(std::string("a") + c.extension, bytes));
    EXPECT_TRUE(whole.sizeKnown);
    EXPECT_EQ(whole.width, 500);
    EXPECT_EQ(whole.height, 300);
    EXPECT_EQ(whole.damage, "");
    EXPECT_EQ(checkImageSize(whole), "");

    const ImageFileFacts cut = inspectImageFile(
        write(std::string("cut") + c.extension, bytes.substr(0, bytes.size() / 2)));
    EXPECT_EQ(cut.width, 500);
    EXPECT_EQ(cut.damage.rfind("cut short", 0), 0u) << cut.damage;
  }
}

TEST_F(ImageFileCheck, TheLimitIsOneHundredMegapixels) {
  struct Case {
    const char* header;
    bool refused;
  };
  const Case cases[] = {
      {"P5\n10000 10000\n255\n", false},           // exactly the limit
      {"P5\n10000 10001\n255\n", true},            // one row more
      {"P6 100000000 1 255\n", false},             // one long row
      {"P6 100000001 1 255\n", true},              //
      {"P5\n0 480\n255\n", true},                  // no pixels
      {"P4\n# a comment\n200000 200000\n", true},  // bitmaps have no largest value
      {"P5 99999999999999999999 99999999999999999999 255\n", true},  // no overflow
  };
  for (const Case& c : cases) {
    const ImageFileFacts facts = inspectImageFile(write("claim.pgm", c.header));
    EXPECT_TRUE(facts.sizeKnown) << c.header;
    EXPECT_EQ(!checkImageSize(facts).empty(), c.refused) << c.header << checkImageSize(facts);
  }
}

TEST_F(ImageFileCheck, AJpegEndIsFoundPastAThumbnailAndMissingWhenCut) {
  // A thumbnail in an APP1 segment carries its own end marker before the main picture's data.
  const std::string thumbnail = encoded(".jpg", cv::Mat(8, 8, CV_8UC3, cv::Scalar(1, 2, 3)));
  const std::string main = encoded(".jpg", testPicture(3));
  const size_t length = thumbnail.size() + 2;
  const std::string app1 = std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) +
                           static_cast<char>(length & 0xFF) + thumbnail;
  const std::string withThumbnail = main.substr(0, 2) + app1 + main.substr(2);
  const ImageFileFacts whole = inspectImageFile(write("thumb.jpg", withThumbnail));
  EXPECT_EQ(whole.width, 500);
  EXPECT_EQ(whole.damage, "");
  const ImageFileFacts cut = inspectImageFile(
      write("thumbcut.jpg", withThumbnail.substr(0, app1.size() + main.size() / 2)));
  EXPECT_NE(cut.damage, "") << "the thumbnail's end marker is not the picture's";
}

TEST_F(ImageFileCheck, OtherFormatsAreLeftToTheDecoder) {
  const ImageFileFacts text = inspectImageFile(write("notes.txt", "plain text, not pixels"));
  EXPECT_FALSE(text.sizeKnown);
  EXPECT_EQ(text.damage, "");
  EXPECT_EQ(checkImageSize(text), "");
  EXPECT_FALSE(inspectImageFile(dir_ + "/missing.png").sizeKnown);
}

}  // namespace

}  // namespace vistrel
