// The face mesh's point counts, and the points the expression measures read, by side of the
// image. The mesh numbers its points by where they lie in the image the network saw: side 0 is the
// image's left half (x < 0 in the canonical face), side 1 the image's right; 468 and 473 are the
// iris centres of the eyes on sides 0 and 1. Which side is the user's own left depends on whether
// the image is mirrored, so the names here never say left or right.
#pragma once

namespace vistrel {

// The landmark network's dense set: 468 mesh points, then five left-iris and five right-iris
// points (each iris's centre first). The one definition of these counts in the library.
constexpr int kMeshPointCount = 468;
constexpr int kIrisPointCount = 5;
constexpr int kLeftIrisFirst = kMeshPointCount;
constexpr int kRightIrisFirst = kMeshPointCount + kIrisPointCount;
constexpr int kMeshWithIrisCount = kMeshPointCount + 2 * kIrisPointCount;

constexpr int kSideCount = 2;

struct EyePoints {
  int outer;     // corner away from the nose
  int inner;     // corner next to the nose
  int upper[3];  // upper lid, outer to inner
  int lower[3];  // lower lid, outer to inner
  int iris;      // iris centre
};

struct BrowPoints {
  int inner;
  int middle[3];
  int outer;
};

inline constexpr EyePoints kEyes[kSideCount] = {
    {33, 133, {160, 159, 158}, {144, 145, 153}, 468},
    {263, 362, {387, 386, 385}, {373, 374, 380}, 473},
};
inline constexpr BrowPoints kBrows[kSideCount] = {
    {107, {66, 105, 63}, 70},
    {336, {296, 334, 293}, 300},
};
inline constexpr int kMouthCorners[kSideCount] = {61, 291};

constexpr int kUpperInnerLip = 13;
constexpr int kLowerInnerLip = 14;
constexpr int kUpperOuterLip = 0;
constexpr int kLowerOuterLip = 17;
constexpr int kNoseBase = 2;  // below the nose tip, above the upper lip
// Down the middle of the upper face, from between the eyes to the nose base: points that move
// with the skull, not with the mouth or the jaw.
inline constexpr int kMidline[] = {168, 6, 4, 2};
constexpr int kChin = 152;

}  // namespace vistrel
