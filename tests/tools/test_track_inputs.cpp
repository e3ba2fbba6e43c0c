// vistrel-track against hostile and damaged inputs: headers that claim huge pictures are refused
// before decoding, cut-short images and videos are named in a warning and end with status 3.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "tools/tool_test_support.h"

namespace vistrel {

namespace {

using TrackInputs = ToolTest;

std::string bigEndian32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

std::string littleEndian(uint32_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i));
  return out;
}

uint32_t crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string pngChunk(const std::string& type, const std::string& data) {
  return bigEndian32(static_cast<uint32_t>(data.size())) + type + data +
         bigEndian32(crc32(type + data));
}

// A well-formed PNG header (valid CRCs, so the decoder believes it) for an 8-bit RGB picture.
std::string pngClaiming(uint32_t width, uint32_t height) {
  const std::string ihdr =
      bigEndian32(width) + bigEndian32(height) + std::string("\x08\x02\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) +
         pngChunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
         pngChunk("IEND", "");
}

// BITMAPFILEHEADER + BITMAPINFOHEADER of an uncompressed 24-bit picture, and a few pixels.
std::string bmpClaiming(uint32_t width, uint32_t height) {
  return "BM" + littleEndian(54 + 16, 4) + littleEndian(0, 4) + littleEndian(54, 4) +
         littleEndian(40, 4) + littleEndian(width, 4) + littleEndian(height, 4) +
         littleEndian(1, 2) + littleEndian(24, 2) + littleEndian(0, 4) + littleEndian(0, 4) +
         littleEndian(2835, 4) + littleEndian(2835, 4) + littleEndian(0, 4) + littleEndian(0, 4) +
         std::string(16, '\x40');
}

struct HugeHeader {
  const char* name;
  const char* file;
  std::string bytes;  // empty: `file` is one of the committed fault inputs
};

void PrintTo(const HugeHeader& c, std::ostream* os) {
  *os << c.name;
}

class HugeHeaders : public TrackInputs, public ::testing::WithParamInterface<HugeHeader> {};

TEST_P(HugeHeaders, AreRefusedWithStatusTwoBeforeDecoding) {
  const HugeHeader& c = GetParam();
  const std::string input = c.bytes.empty()
                                ? std::string(VISTREL_TESTDATA_DIR) + "/faults/" + c.file
                                : writeBytes(c.file, c.bytes);
  const std::string json = path("out.jsonl");
  const ToolRun result = run("--json '" + json + "' '" + input + "'");
  EXPECT_EQ(result.status, 2) << result.err;  // the decoder's exception used to abort (134)
  EXPECT_NE(result.err.find(input), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("100 megapixels"), std::string::npos) << result.err;
  EXPECT_FALSE(exists(json));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, HugeHeaders,
    ::testing::Values(
        HugeHeader{"Png", "huge.png", pngClaiming(100000, 100000)},
        HugeHeader{"Ppm", "huge.ppm", std::string("P6\n100000 100000\n255\n") + "\x10\x20\x30"},
        HugeHeader{"Pgm", "huge.pgm", std::string("P5\n# comment\n100000 100000\n255\n") + "\x10"},
        HugeHeader{"Bmp", "huge.bmp", bmpClaiming(100000, 100000)},
        HugeHeader{"Jpeg65500", "mjpeg_frame_65500x65500.jpg", ""},
        // 900 megapixels: under the decoder's own limit, so it used to be decoded into 2.7 GB.
        HugeHeader{"Jpeg30000", "mjpeg_frame_30000x30000.jpg", ""},
        HugeHeader{"Jpeg17735x19280", "mjpeg_frame_17735x19280.jpg", ""}),
    [](const ::testing::TestParamInfo<HugeHeader>& info) { return std::string(info.param.name); });

std::string encoded(const std::string& extension, const cv::Mat& image) {
  std::vector<unsigned char> bytes;
  EXPECT_TRUE(cv::imencode(extension, image, bytes));
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(TrackInputs, AJpegCutShortIsTrackedWithAWarningAndStatusThree) {
  const std::string whole = encoded(".jpg", portraitFrame());
  const std::string input = writeBytes("cut.jpg", whole.substr(0, whole.size() / 4));
  const std::string good = writeFrame("good.png", portraitFrame());
  const ToolRun result = run("'" + good + "' '" + input + "'");
  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_NE(result.err.find("warning: " + input + ": cut short"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find(good), std::string::npos) << "only the damaged input is named";
  EXPECT_EQ(parseLines(result.out).size(), 2u) << "both inputs are still tracked";
}

TEST_F(TrackInputs, WholeFilesOfEveryCheckedFormatGiveNoWarning) {
  const cv::Mat frame = portraitFrame();
  cv::Mat grey;
  cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
  const std::string inputs = "'" + writeFrame("a.jpg", frame) + "' '" + writeFrame("a.png", frame) +
                             "' '" + writeFrame("a.bmp", frame) + "' '" +
                             writeFrame("a.ppm", frame) + "' '" + writeFrame("a.pgm", grey) + "'";
  const ToolRun result = run(inputs);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err.find("warning"), std::string::npos) << result.err;
  EXPECT_EQ(parseLines(result.out).size(), 5u);
}

TEST_F(TrackInputs, ImagesCutShortThatDoNotDecodeAreRefusedSayingSo) {
  const cv::Mat frame = portraitFrame();
  for (const char* extension : {".png", ".bmp", ".ppm"}) {
    SCOPED_TRACE(extension);
    const std::string whole = encoded(extension, frame);
    const std::string input =
        writeBytes(std::string("cut") + extension, whole.substr(0, whole.size() / 2));
    const ToolRun result = run("'" + input + "'");
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find(input + ": not an image that can be read, cut short"),
              std::string::npos)
        << result.err;
  }
}

TEST_F(TrackInputs, AVideoThatEndsEarlyIsWarnedAboutAndEndsWithStatusThree) {
  const cv::Mat frame = portraitFrame();
  const std::string video = writeVideo("clip.avi", 12, [&](int) { return frame; });
  if (video.empty()) GTEST_SKIP() << "this OpenCV cannot write MJPG video";
  const std::string whole = slurp(video);
  const std::string cut = writeBytes("cut.avi", whole.substr(0, whole.size() * 3 / 10));

  const ToolRun complete = run("'" + video + "'");
  EXPECT_EQ(complete.status, 0) << complete.err;
  EXPECT_EQ(parseLines(complete.out).size(), 12u);

  const ToolRun result = run("--json '" + path("cut.jsonl") + "' '" + cut + "'");
  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_NE(result.err.find("warning: " + cut + ": cut short"), std::string::npos) << result.err;
  const size_t lines = parseLines(slurp(path("cut.jsonl"))).size();
  EXPECT_GT(lines, 0u) << "what was read is still written";
  EXPECT_LT(lines, 12u);
  EXPECT_NE(result.err.find("after " + std::to_string(lines) + " of the 12 frames"),
            std::string::npos)
      << result.err;
}

}  // namespace

}  // namespace vistrel
