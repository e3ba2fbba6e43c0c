// Init's text as tracking options: only a text made wholly of known options changes anything.
#include <gtest/gtest.h>

#include "tracking/tracking_options.h"

namespace vistrel {

namespace {

struct OptionCase {
  const char* name;
  const char* text;
  DetectionPolicy detection;
  int redetectEvery;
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
                      OptionCase{"UpperCase", "DETECT=LOST", kEvery, 5}),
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
}

}  // namespace

}  // namespace vistrel
