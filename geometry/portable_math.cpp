#include "geometry/portable_math.h"

#include <cmath>
#include <limits>

namespace vistrel {

namespace portable {
namespace {

constexpr double kPi = 3.14159265358979311600e+00;
constexpr double kHalfPi = 1.57079632679489655800e+00;
constexpr double kTwoOverPi = 6.36619772367581382433e-01;
// pi/2 split so that k * kHalfPiHigh is exact for the k of any angle in degrees we meet.
constexpr double kHalfPiHigh = 1.57079632673412561417e+00;
constexpr double kHalfPiLow = 6.07710050650619224932e-11;
constexpr double kLn2High = 6.93147180369123816490e-01;
constexpr double kLn2Low = 1.90821492927058770002e-10;
constexpr double kInvLn2 = 1.44269504088896338700e+00;

// Taylor series on |r| <= pi/4; the first omitted term is below 1e-18.
double sinKernel(double r) {
  const double r2 = r * r;
  double sum = 1.0 / 355687428096000.0;  // 1/17!
  sum = sum * -r2 + 1.0 / 1307674368000.0;
  sum = sum * -r2 + 1.0 / 6227020800.0;
  sum = sum * -r2 + 1.0 / 39916800.0;
  sum = sum * -r2 + 1.0 / 362880.0;
  sum = sum * -r2 + 1.0 / 5040.0;
  sum = sum * -r2 + 1.0 / 120.0;
  sum = sum * -r2 + 1.0 / 6.0;
  return r - r * r2 * sum;
}

double cosKernel(double r) {
  const double r2 = r * r;
  double sum = 1.0 / 6402373705728000.0;  // 1/18!
  sum = sum * -r2 + 1.0 / 20922789888000.0;
  sum = sum * -r2 + 1.0 / 87178291200.0;
  sum = sum * -r2 + 1.0 / 479001600.0;
  sum = sum * -r2 + 1.0 / 3628800.0;
  sum = sum * -r2 + 1.0 / 40320.0;
  sum = sum * -r2 + 1.0 / 720.0;
  sum = sum * -r2 + 1.0 / 24.0;
  return 1.0 - r2 * (0.5 - r2 * sum);
}

// x = k * pi/2 + r with |r| <= pi/4 (a little more for huge x, where the split loses bits).
double reduce(double x, long long& quadrant) {
  const double k = std::floor(x * kTwoOverPi + 0.5);
  quadrant = static_cast<long long>(k);
  return (x - k * kHalfPiHigh) - k * kHalfPiLow;
}

// atan on [0, 1]: moved to |t| <= tan(pi/12) through atan(x) = pi/6 + atan((x*sqrt3 - 1) /
// (x + sqrt3)), then the series.
double atanUnit(double x) {
  constexpr double kTanPiOver12 = 2.67949192431122706473e-01;
  constexpr double kSqrt3 = 1.73205080756887719318e+00;
  constexpr double kPiOver6 = 5.23598775598298815658e-01;
  double offset = 0.0;
  if (x > kTanPiOver12) {
    x = (x * kSqrt3 - 1.0) / (x + kSqrt3);
    offset = kPiOver6;
  }
  const double x2 = x * x;
  double sum = 0.0;
  for (int n = 29; n >= 3; n -= 2) sum = sum * -x2 + 1.0 / n;
  return offset + (x - x * x2 * sum);
}

}  // namespace

double sin(double x) {
  if (!std::isfinite(x)) return std::numeric_limits<double>::quiet_NaN();
  long long quadrant = 0;
  const double r = reduce(x, quadrant);
  switch (quadrant & 3) {
    case 0:
      return sinKernel(r);
    case 1:
      return cosKernel(r);
    case 2:
      return -sinKernel(r);
    default:
      return -cosKernel(r);
  }
}

double cos(double x) {
  if (!std::isfinite(x)) return std::numeric_limits<double>::quiet_NaN();
  long long quadrant = 0;
  const double r = reduce(x, quadrant);
  switch (quadrant & 3) {
    case 0:
      return cosKernel(r);
    case 1:
      return -sinKernel(r);
    case 2:
      return -cosKernel(r);
    default:
      return sinKernel(r);
  }
}

double exp(double x) {
  if (std::isnan(x)) return x;
  if (x > 709.78) return std::numeric_limits<double>::infinity();
  if (x < -745.2) return 0.0;
  // x = k ln2 + r, |r| <= ln2 / 2; e^r by its series, the first omitted term below 1e-18.
  const double k = std::floor(x * kInvLn2 + 0.5);
  const double r = (x - k * kLn2High) - k * kLn2Low;
  // Horner on 1 + r (1 + r/2 (1 + r/3 (...))), up to r^13 / 13!.
  double sum = 1.0;
  for (int n = 13; n >= 1; --n) sum = 1.0 + sum * r / n;
  return std::ldexp(sum, static_cast<int>(k));
}

double log(double x) {
  if (std::isnan(x) || x < 0.0) return std::numeric_limits<double>::quiet_NaN();
  if (x == 0.0) return -std::numeric_limits<double>::infinity();
  if (std::isinf(x)) return x;
  int e = 0;
  double m = std::frexp(x, &e);  // x = m 2^e, m in [0.5, 1)
  if (m < 0.70710678118654752440) {
    m *= 2.0;
    --e;
  }
  // log(m) = 2 atanh(s) with s = (m - 1) / (m + 1), |s| <= 0.1716.
  const double s = (m - 1.0) / (m + 1.0);
  const double s2 = s * s;
  double sum = 0.0;
  for (int n = 23; n >= 3; n -= 2) sum = sum * s2 + 1.0 / n;
  const double logM = 2.0 * (s + s * s2 * sum);
  return (e * kLn2High + logM) + e * kLn2Low;
}

double atan2(double y, double x) {
  if (std::isnan(x) || std::isnan(y)) return std::numeric_limits<double>::quiet_NaN();
  if (y == 0.0) {
    if (x >= 0.0 && !std::signbit(x)) return y;  // +-0 keeps its sign
    return std::signbit(y) ? -kPi : kPi;
  }
  if (x == 0.0) return y > 0.0 ? kHalfPi : -kHalfPi;
  const double ax = std::fabs(x), ay = std::fabs(y);
  // The angle of (ax, ay) in [0, pi/2].
  double angle = ay <= ax ? atanUnit(ay / ax) : kHalfPi - atanUnit(ax / ay);
  if (x < 0.0) angle = kPi - angle;
  return y < 0.0 ? -angle : angle;
}

}  // namespace portable

}  // namespace vistrel
