#include "camera/directshow/capture_framework.h"

#include <cstring>

namespace vistrel::camera {

bool operator==(const Guid& a, const Guid& b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
         std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

namespace {
// constexpr so that the constants below are ready before any other file's static initialisers.
constexpr Guid makeFourccSubtype(std::uint32_t fourcc) {
  return {fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
// The uncompressed RGB subtypes differ only in Data1.
constexpr Guid rgbSubtype(std::uint32_t data1) {
  return {data1, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
}
}  // namespace

Guid fourccSubtype(std::uint32_t fourcc) {
  return makeFourccSubtype(fourcc);
}

namespace guids {
const Guid kMediaTypeVideo = makeFourccSubtype(0x73646976);  // 'vids'
const Guid kFormatVideoInfo = {
    0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
const Guid kFormatVideoInfo2 = {
    0xF72A76A0, 0xEB0A, 0x11D0, {0xAC, 0xE4, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
const Guid kSubtypeRgb1 = rgbSubtype(0xE436EB78);
const Guid kSubtypeRgb4 = rgbSubtype(0xE436EB79);
const Guid kSubtypeRgb8 = rgbSubtype(0xE436EB7A);
const Guid kSubtypeRgb565 = rgbSubtype(0xE436EB7B);
const Guid kSubtypeRgb555 = rgbSubtype(0xE436EB7C);
const Guid kSubtypeRgb24 = rgbSubtype(0xE436EB7D);
const Guid kSubtypeRgb32 = rgbSubtype(0xE436EB7E);
const Guid kSubtypeArgb32 = {
    0x773C9AC0, 0x3274, 0x11D0, {0xB7, 0x24, 0x00, 0xAA, 0x00, 0x6C, 0x1A, 0x01}};
const Guid kIidUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const Guid kIidSampleGrabberCB = {
    0x0579154A, 0x2B53, 0x4994, {0xB0, 0xD0, 0xE7, 0x73, 0x14, 0x8E, 0xFF, 0x85}};
}  // namespace guids

}  // namespace vistrel::camera
