// The non-black parts of a picture as window rectangles: what X11 keeps visible and clickable.
#include <vector>

#include <gtest/gtest.h>

#include "preview/overlay_mask.h"

namespace vistrel {

namespace {

struct Picture {
  int width;
  int height;
  int channels;
  std::vector<unsigned char> bytes;

  Picture(int w, int h, int c, unsigned char fill = 200)
      : width(w), height(h), channels(c), bytes(static_cast<size_t>(w) * h * c, fill) {}
  void set(int x, int y, unsigned char r, unsigned char g, unsigned char b, unsigned char a = 255) {
    unsigned char* p = &bytes[(static_cast<size_t>(y) * width + x) * channels];
    p[0] = r;
    p[1] = g;
    p[2] = b;
    if (channels == 4) p[3] = a;
  }
  void black(int x, int y) { set(x, y, 0, 0, 0); }
  OpaqueMask scan() const {
    OpaqueMask mask;
    mask.scan(bytes.data(), width, height, channels);
    return mask;
  }
};

TEST(OpaqueMask, APictureWithoutBlackIsOneRectangle) {
  const OpaqueMask mask = Picture(7, 5, 3).scan();
  ASSERT_TRUE(mask.cuts());
  EXPECT_EQ(mask.rects(), (std::vector<MaskRect>{{0, 0, 7, 5}}));
  EXPECT_EQ(mask.toWindow({70, 50}, true), (std::vector<MaskRect>{{0, 0, 70, 50}}));
}

TEST(OpaqueMask, BlackSplitsRowsAndEqualRowsMergeIntoBands) {
  Picture picture(5, 4, 3);
  for (int y = 0; y < 4; ++y) picture.black(2, y);  // a black column
  for (int x = 0; x < 5; ++x) picture.black(x, 3);  // a black bottom row
  EXPECT_EQ(picture.scan().rects(), (std::vector<MaskRect>{{0, 0, 2, 3}, {3, 0, 2, 3}}));
}

TEST(OpaqueMask, OnlyTheColourBytesDecide) {
  Picture picture(3, 1, 4);
  picture.set(0, 0, 0, 0, 0, 255);  // opaque black: cut
  picture.set(1, 0, 0, 0, 1, 0);    // nearly black, alpha 0: kept
  picture.set(2, 0, 0, 0, 0, 0);
  EXPECT_EQ(picture.scan().rects(), (std::vector<MaskRect>{{1, 0, 1, 1}}));
}

TEST(OpaqueMask, AllBlackLeavesNothingVisible) {
  const OpaqueMask mask = Picture(4, 4, 3, 0).scan();
  EXPECT_TRUE(mask.cuts());
  EXPECT_TRUE(mask.toWindow({40, 40}, true).empty());
}

TEST(OpaqueMask, StretchesToTheWindowAndFollowsTheRowOrder) {
  Picture picture(4, 2, 3);
  for (int x = 0; x < 4; ++x) picture.black(x, 0);  // first row black
  picture.black(0, 1);                              // and the left pixel of the second
  const OpaqueMask mask = picture.scan();
  // First row at the top: the visible part is the bottom half, left quarter cut.
  EXPECT_EQ(mask.toWindow({8, 4}, true), (std::vector<MaskRect>{{2, 2, 6, 2}}));
  // First row at the bottom: the same part lands in the top half.
  EXPECT_EQ(mask.toWindow({8, 4}, false), (std::vector<MaskRect>{{2, 0, 6, 2}}));
}

TEST(OpaqueMask, EdgesLandWhereTheDrawnPixelChanges) {
  // Three columns stretched over ten pixels: pixel centres 0.5 .. 9.5 map to 0.15 .. 2.85, so
  // column 1 covers pixels 3 to 6.
  Picture picture(3, 1, 3);
  picture.black(0, 0);
  picture.black(2, 0);
  EXPECT_EQ(picture.scan().toWindow({10, 3}, true), (std::vector<MaskRect>{{3, 0, 4, 3}}));
  // Shrinking drops pieces too small to hold a window pixel's centre.
  EXPECT_TRUE(picture.scan().toWindow({2, 1}, true).empty());
}

TEST(OpaqueMask, ASpeckledPictureKeepsTheWholeWindow) {
  Picture picture(200, 200, 3);
  for (int y = 0; y < 200; ++y) {
    for (int x = (y % 2); x < 200; x += 2) picture.black(x, y);
  }
  const OpaqueMask mask = picture.scan();
  EXPECT_FALSE(mask.cuts());
  EXPECT_TRUE(mask.toWindow({200, 200}, true).empty());
}

TEST(OpaqueMask, BuffersItCannotSizeAreNotRead) {
  OpaqueMask mask;
  const unsigned char pixel[4] = {9, 9, 9, 9};
  mask.scan(nullptr, 4, 4, 3);
  EXPECT_FALSE(mask.cuts());
  mask.scan(pixel, 1, 1, 1);
  EXPECT_FALSE(mask.cuts());
  mask.scan(pixel, 0, 1, 3);
  EXPECT_FALSE(mask.cuts());
  mask.scan(pixel, 1, 1, 3);
  EXPECT_TRUE(mask.cuts());
}

}  // namespace

}  // namespace vistrel
