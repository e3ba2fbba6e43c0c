// The platform-independent elementary functions: as accurate as the C runtime's to a few units
// in the last place, and right at the special values the tracking step meets.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geometry/portable_math.h"

namespace vistrel {

namespace {

struct Function {
  const char* name;
  double (*ours)(double);
  double (*reference)(double);
  double from;
  double to;
};

void PrintTo(const Function& f, std::ostream* os) {
  *os << f.name;
}

double portableLog(double x) {
  return portable::log(x);
}

class AgreesWithTheRuntime : public ::testing::TestWithParam<Function> {};

TEST_P(AgreesWithTheRuntime, WithinAFewUnitsInTheLastPlace) {
  const Function& f = GetParam();
  const int steps = 200000;
  for (int i = 0; i <= steps; ++i) {
    const double x = f.from + (f.to - f.from) * i / steps;
    const double want = f.reference(x);
    const double tolerance =
        4 * std::numeric_limits<double>::epsilon() * std::max(1.0, std::fabs(want));
    ASSERT_NEAR(f.ours(x), want, tolerance) << f.name << "(" << x << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(
    PortableMath, AgreesWithTheRuntime,
    ::testing::Values(Function{"sin", portable::sin, [](double x) { return std::sin(x); }, -20, 20},
                      Function{"cos", portable::cos, [](double x) { return std::cos(x); }, -20, 20},
                      Function{"exp", portable::exp, [](double x) { return std::exp(x); }, -80, 80},
                      Function{"log", portableLog, [](double x) { return std::log(x); }, 1e-6,
                               1e6}),
    [](const ::testing::TestParamInfo<Function>& info) { return std::string(info.param.name); });

TEST(PortableMath, Atan2CoversEveryQuadrantAndTheAxes) {
  for (double y : {-3.0, -0.5, -1e-9, 0.0, 1e-9, 0.5, 3.0}) {
    for (double x : {-3.0, -0.5, -1e-9, 1e-9, 0.5, 3.0}) {
      EXPECT_NEAR(portable::atan2(y, x), std::atan2(y, x), 1e-15) << y << ", " << x;
    }
  }
  EXPECT_EQ(portable::atan2(0.0, 0.0), 0.0);
  EXPECT_EQ(portable::atan2(1.0, 0.0), std::atan2(1.0, 0.0));
  EXPECT_EQ(portable::atan2(-1.0, 0.0), std::atan2(-1.0, 0.0));
  EXPECT_EQ(portable::atan2(0.0, -1.0), std::atan2(0.0, -1.0));
  // A roll of exactly 90 degrees stays exactly 90.
  EXPECT_EQ(portable::atan2f(50.0f, 0.0f) * 57.29578f, 90.0f);
}

TEST(PortableMath, SpecialValues) {
  EXPECT_EQ(portable::exp(0.0), 1.0);
  EXPECT_EQ(portable::exp(-1000.0), 0.0);
  EXPECT_TRUE(std::isinf(portable::exp(1000.0)));
  EXPECT_EQ(portable::log(1.0), 0.0);
  EXPECT_TRUE(std::isinf(portable::log(0.0)));
  EXPECT_TRUE(std::isnan(portable::log(-1.0)));
  EXPECT_EQ(portable::sin(0.0), 0.0);
  EXPECT_EQ(portable::cos(0.0), 1.0);
  EXPECT_TRUE(std::isnan(portable::sin(std::numeric_limits<double>::infinity())));
  EXPECT_EQ(portable::expf(0.0f), 1.0f);
}

}  // namespace

}  // namespace vistrel
