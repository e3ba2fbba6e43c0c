// Constant tables that merge the landmark network's refinements into the dense point set and
// reduce that set to the 70 output points.
#pragma once

#include <cstddef>

#include "geometry/mesh_points.h"  // the dense set's counts

namespace vistrel {

constexpr int kOutputPointCount = 70;
constexpr int kLipsPointCount = 80;
constexpr int kEyePointCount = 71;
constexpr int kDepthRingCount = 16;

// One output point: dense[first] alone when second is kNoSecond, otherwise
// (1 - weight) * dense[first] + weight * dense[second].
struct LayoutEntry {
  int first;
  int second;
  float weight;
};
constexpr int kNoSecond = -1;

// Weights are written as fractions; a float division of two exact small integers is correctly
// rounded, so each is the nearest float32 of its fraction.
inline constexpr LayoutEntry kOutputLayout[kOutputPointCount] = {
    // 0-16 face contour
    {162, 127, 1.0f / 2},
    {234, 234, 1.0f / 2},
    {93, 132, 3.0f / 7},
    {132, 58, 6.0f / 7},
    {172, 136, 2.0f / 7},
    {136, 150, 5.0f / 7},
    {149, 176, 1.0f / 7},
    {176, 148, 4.0f / 7},
    {152, 152, 1.0f / 2},
    {400, 377, 4.0f / 7},
    {378, 400, 1.0f / 7},
    {365, 379, 5.0f / 7},
    {397, 365, 2.0f / 7},
    {361, 288, 6.0f / 7},
    {323, 361, 3.0f / 7},
    {454, 454, 1.0f / 2},
    {356, 389, 1.0f / 2},
    // 17-21 left brow, 22-26 right brow
    {70, kNoSecond, 0.0f},
    {63, kNoSecond, 0.0f},
    {105, kNoSecond, 0.0f},
    {66, kNoSecond, 0.0f},
    {107, kNoSecond, 0.0f},
    {336, kNoSecond, 0.0f},
    {296, kNoSecond, 0.0f},
    {334, kNoSecond, 0.0f},
    {293, kNoSecond, 0.0f},
    {300, kNoSecond, 0.0f},
    // 27-35 nose
    {168, 168, 1.0f / 2},
    {6, 197, 2.0f / 3},
    {5, 195, 2.0f / 3},
    {4, 4, 1.0f / 2},
    {98, 98, 1.0f / 2},
    {97, 97, 1.0f / 2},
    {2, 2, 1.0f / 2},
    {326, 326, 1.0f / 2},
    {327, 327, 1.0f / 2},
    // 36-41 left eye, 42-47 right eye
    {33, kNoSecond, 0.0f},
    {160, kNoSecond, 0.0f},
    {158, kNoSecond, 0.0f},
    {133, kNoSecond, 0.0f},
    {153, kNoSecond, 0.0f},
    {144, kNoSecond, 0.0f},
    {362, kNoSecond, 0.0f},
    {385, kNoSecond, 0.0f},
    {387, kNoSecond, 0.0f},
    {263, kNoSecond, 0.0f},
    {373, kNoSecond, 0.0f},
    {380, kNoSecond, 0.0f},
    // 48-59 outer lips, 60-67 inner lips
    {61, kNoSecond, 0.0f},
    {40, kNoSecond, 0.0f},
    {37, kNoSecond, 0.0f},
    {0, kNoSecond, 0.0f},
    {267, kNoSecond, 0.0f},
    {270, kNoSecond, 0.0f},
    {291, kNoSecond, 0.0f},
    {321, kNoSecond, 0.0f},
    {314, kNoSecond, 0.0f},
    {17, kNoSecond, 0.0f},
    {84, kNoSecond, 0.0f},
    {91, kNoSecond, 0.0f},
    {78, kNoSecond, 0.0f},
    {82, kNoSecond, 0.0f},
    {13, kNoSecond, 0.0f},
    {312, kNoSecond, 0.0f},
    {308, kNoSecond, 0.0f},
    {317, kNoSecond, 0.0f},
    {14, kNoSecond, 0.0f},
    {87, kNoSecond, 0.0f},
    // 68 left iris centre, 69 right iris centre
    {kLeftIrisFirst, kNoSecond, 0.0f},
    {kRightIrisFirst, kNoSecond, 0.0f},
};

// Entry k: the dense point that takes point k of "output_lips".
inline constexpr int kLipsMap[kLipsPointCount] = {
    61,  146, 91, 181, 84, 17, 314, 405, 321, 375,  //
    291, 185, 40, 39,  37, 0,  267, 269, 270, 409,  //
    78,  95,  88, 178, 87, 14, 317, 402, 318, 324,  //
    308, 191, 80, 81,  82, 13, 312, 311, 310, 415,  //
    76,  77,  90, 180, 85, 16, 315, 404, 320, 307,  //
    306, 184, 74, 73,  72, 11, 302, 303, 304, 408,  //
    62,  96,  89, 179, 86, 15, 316, 403, 319, 325,  //
    292, 183, 42, 41,  38, 12, 268, 271, 272, 407,
};

// Entry k: the dense point that takes point k of "output_left_eye".
inline constexpr int kLeftEyeMap[kEyePointCount] = {
    33,  7,   163, 144, 145, 153, 154, 155, 133, 246,  //
    161, 160, 159, 158, 157, 173, 130, 25,  110, 24,   //
    23,  22,  26,  112, 243, 247, 30,  29,  27,  28,   //
    56,  190, 226, 31,  228, 229, 230, 231, 232, 233,  //
    244, 113, 225, 224, 223, 222, 221, 189, 35,  124,  //
    46,  53,  52,  65,  143, 111, 117, 118, 119, 120,  //
    121, 128, 245, 156, 70,  63,  105, 66,  107, 55,   //
    193,
};

// Entry k: the dense point that takes point k of "output_right_eye".
inline constexpr int kRightEyeMap[kEyePointCount] = {
    263, 249, 390, 373, 374, 380, 381, 382, 362, 466,  //
    388, 387, 386, 385, 384, 398, 359, 255, 339, 254,  //
    253, 252, 256, 341, 463, 467, 260, 259, 257, 258,  //
    286, 414, 446, 261, 448, 449, 450, 451, 452, 453,  //
    464, 342, 445, 444, 443, 442, 441, 413, 265, 353,  //
    276, 283, 282, 295, 372, 340, 346, 347, 348, 349,  //
    350, 357, 465, 383, 300, 293, 334, 296, 336, 285,  //
    417,
};

// The eyelid rings whose mesh depths, averaged, give each iris its depth.
inline constexpr int kLeftEyeDepthRing[kDepthRingCount] = {
    33, 7, 163, 144, 145, 153, 154, 155, 133, 246, 161, 160, 159, 158, 157, 173,
};
inline constexpr int kRightEyeDepthRing[kDepthRingCount] = {
    263, 249, 390, 373, 374, 380, 381, 382, 362, 466, 388, 387, 386, 385, 384, 398,
};

}  // namespace vistrel
