// Init's text as tracking options: only a text made wholly of known options changes anything.
#include <gtest/gtest.h>

#include "tracking/frame_pipeline.h"
#include "tracking/tracking_options.h"

namespace vistrel {

namespace {

struct OptionCase {
  const char* name;
  const char* text;
  DetectionPolicy detection;
  int redetectEvery;
  double fov = 63.0;
  int trackedFps = 0;
};

void PrintTo(const OptionCase& c, std::ostream* os) {
  *os << c.name;
}

class InitText : public ::testing::TestWithParam<OptionCase> {};

TEST_P(InitText, GivesTheseOptions) {
  const OptionCase& c = GetParam();
  const TrackingOptions options = parseTrackingOptions(c.text);
  EXPECT_EQ(options.detection, c.detection) << c.name;
  EXPECT_EQ(options.redetectEvery, c.redetectEvery) << c.name;
  EXPECT_EQ(options.trackedFps, c.trackedFps) << c.name;
  EXPECT_DOUBLE_EQ(options.verticalFovDegrees, c.fov) << c.name;
  EXPECT_EQ(options.followPresence, TrackingOptions().followPresence);
}

constexpr DetectionPolicy kEvery = DetectionPolicy::everyFrame;
constexpr DetectionPolicy kLost = DetectionPolicy::whenLost;

INSTANTIATE_TEST_SUITE_P(
    TrackingOptions, InitText,
    ::testing::Values(OptionCase{"Null", nullptr, kEvery, 5}, OptionCase{"Empty", "", kEvery, 5},
                      OptionCase{"OnlySpaces", "  ,; ", kEvery, 5},
                      OptionCase{"LowCpu", "detect=lost", kLost, 5},
                      OptionCase{"LowCpuEveryTwelve", "detect=lost redetect=12", kLost, 12},
                      OptionCase{"AnyOrderCommas", "redetect=7,detect=lost", kLost, 7},
                      OptionCase{"Semicolons", "detect=lost;redetect=3", kLost, 3},
                      OptionCase{"ExplicitDefault", "detect=every", kEvery, 5},
                      OptionCase{"AWordBesideIsIgnoredWhole", "detect=lost fast", kEvery, 5},
                      OptionCase{"UnknownValue", "detect=fast", kEvery, 5},
                      OptionCase{"UnknownKey", "detect=lost threads=2", kEvery, 5},
                      OptionCase{"ZeroFrames", "detect=lost redetect=0", kEvery, 5},
                      OptionCase{"TooManyFrames", "detect=lost redetect=1001", kEvery, 5},
                      OptionCase{"NotANumber", "detect=lost redetect=5x", kEvery, 5},
                      OptionCase{"AFileName", "models/config.json", kEvery, 5},
                      OptionCase{"UpperCase", "DETECT=LOST", kEvery, 5},
                      OptionCase{"FieldOfView", "fov=78", kEvery, 5, 78.0},
                      OptionCase{"FieldOfViewWithADecimal", "detect=lost fov=70.5", kLost, 5, 70.5},
                      OptionCase{"FieldOfViewNarrow", "fov=0.5", kEvery, 5, 0.5},
                      OptionCase{"FieldOfViewZero", "fov=0", kEvery, 5},
                      OptionCase{"FieldOfViewStraight", "fov=180", kEvery, 5},
                      OptionCase{"FieldOfViewBeyond", "fov=200", kEvery, 5},
                      OptionCase{"FieldOfViewNegative", "fov=-60", kEvery, 5},
                      OptionCase{"FieldOfViewWord", "detect=lost fov=wide", kEvery, 5},
                      OptionCase{"FieldOfViewTwoPoints", "fov=6.3.1", kEvery, 5},
                      OptionCase{"FieldOfViewExponent", "fov=6e1", kEvery, 5},
                      OptionCase{"FieldOfViewEmpty", "fov=", kEvery, 5},
                      OptionCase{"FieldOfViewOnlyAPoint", "fov=.", kEvery, 5},
                      OptionCase{"TrackingRate", "fps=30", kEvery, 5, 63.0, 30},
                      OptionCase{"RateWithLowCpu", "detect=lost fps=30 redetect=30", kLost, 30,
                                 63.0, 30},
                      OptionCase{"LowestRate", "fps=1", kEvery, 5, 63.0, 1},
                      OptionCase{"HighestRate", "fps=240", kEvery, 5, 63.0, 240},
                      OptionCase{"RateZero", "detect=lost fps=0", kEvery, 5},
                      OptionCase{"RateTooHigh", "detect=lost fps=241", kEvery, 5},
                      OptionCase{"RateNotWhole", "fps=29.97", kEvery, 5}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

TEST(TrackingOptions, CalibrateChoosesHowTheNeutralIsLearnt) {
  constexpr CalibrationMode kAuto = CalibrationMode::automatic;
  constexpr CalibrationMode kManual = CalibrationMode::manual;
  const struct {
    const char* text;
    CalibrationMode mode;
    DetectionPolicy detection;
  } cases[] = {
      {"", kAuto, kEvery},
      {"calibrate=manual", kManual, kEvery},
      {"calibrate=auto", kAuto, kEvery},
      {"detect=lost,calibrate=manual", kManual, kLost},
      {"calibrate=never", kAuto, kEvery},               // a bad value: all defaults
      {"detect=lost calibrate=Manual", kAuto, kEvery},  // values are lower case
  };
  for (const auto& c : cases) {
    const TrackingOptions options = parseTrackingOptions(c.text);
    EXPECT_EQ(options.calibration, c.mode) << c.text;
    EXPECT_EQ(options.detection, c.detection) << c.text;
  }
  EXPECT_EQ(describe(parseTrackingOptions("calibrate=manual")), "detect=every calibrate=manual");
}

TEST(TrackingOptions, DescribeNamesTheMode) {
  EXPECT_EQ(describe(parseTrackingOptions("")), "detect=every");
  EXPECT_EQ(describe(parseTrackingOptions("detect=lost redetect=8")), "detect=lost redetect=8");
  EXPECT_EQ(describe(parseTrackingOptions("fps=24 detect=lost")), "detect=lost redetect=5 fps=24");
  EXPECT_EQ(describe(parseTrackingOptions("fov=78.5")), "detect=every fov=78.5");
}

// The field of view reaches the face state, which reads the pose through it; a refused text
// leaves the default camera.
TEST(TrackingOptions, FieldOfViewReachesTheFaceState) {
  struct Case {
    const char* text;
    double fov;
  };
  for (const Case& c : {Case{"fov=40", 40.0}, Case{"fov=90.5", 90.5}, Case{"fov=180", 63.0},
                        Case{"fov=0", 63.0}, Case{"fov=x", 63.0}, Case{nullptr, 63.0}}) {
    FramePipeline pipeline;
    pipeline.setOptions(parseTrackingOptions("fov=50"));
    pipeline.setOptions(parseTrackingOptions(c.text));
    ASSERT_NE(pipeline.faceState(), nullptr) << (c.text ? c.text : "null");
    EXPECT_DOUBLE_EQ(pipeline.faceState()->camera().verticalFovDegrees, c.fov)
        << (c.text ? c.text : "null");
  }
}

}  // namespace

}  // namespace vistrel
