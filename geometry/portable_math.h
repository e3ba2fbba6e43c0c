// Elementary functions that give the same bits on every platform.
//
// The C runtimes differ in the last bit of sin, cos, exp, log and atan2 (glibc against msvcrt,
// for one). The tracking step feeds each frame's result into the next frame's crop, so such a
// bit grows into visible differences between the Linux and the Windows library over a clip.
// These versions use only IEEE basic arithmetic, which every x86-64 compiler here performs
// alike (SSE2, no fused multiply-add). They are accurate to about one unit in the last place
// of a double; the float versions are the double result rounded once.
#pragma once

namespace vistrel {

namespace portable {

double sin(double x);
double cos(double x);
double exp(double x);
double log(double x);              // x > 0; -infinity for 0, NaN for negative x
double atan2(double y, double x);  // atan2(0, 0) is 0

inline float cosf(float x) {
  return static_cast<float>(cos(x));
}
inline float expf(float x) {
  return static_cast<float>(exp(x));
}
inline float atan2f(float y, float x) {
  return static_cast<float>(atan2(y, x));
}

}  // namespace portable

}  // namespace vistrel
