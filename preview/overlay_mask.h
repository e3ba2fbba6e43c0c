// Where a shown picture is not pure black, as rectangles: the part of the preview that stays
// visible and clickable where the system has no colour key of its own (X11 shapes).
#pragma once

#include <cstddef>
#include <vector>

#include "preview/preview_geometry.h"

namespace vistrel {

struct MaskRect {
  int x;
  int y;
  int width;
  int height;
  bool operator==(const MaskRect& other) const {
    return x == other.x && y == other.y && width == other.width && height == other.height;
  }
};

class OpaqueMask {
 public:
  // More pieces than this are not worth cutting: a speckled picture keeps the whole window.
  static constexpr std::size_t kMaxRects = 4096;

  // Scans a tightly packed picture of 3 (RGB) or 4 (RGBA) bytes a pixel; a pixel counts as
  // black when its three colour bytes are 0, whatever its alpha. Rows with the same runs of
  // non-black pixels are merged into one band, so a picture without black is one rectangle.
  void scan(const unsigned char* data, int width, int height, int channels);

  // True when there is a usable cut: a picture was scanned and it did not fall apart.
  bool cuts() const { return scanned_ && !fragmented_; }

  // The non-black parts in window coordinates for a window of this size showing the picture
  // stretched over it; flipRows true puts the picture's first row at the top, as the drawing does.
  // Each edge lands where the drawn picture changes from one pixel to the next.
  std::vector<MaskRect> toWindow(WindowSize window, bool flipRows) const;

  // The non-black parts in picture coordinates.
  const std::vector<MaskRect>& rects() const { return rects_; }

 private:
  bool scanned_ = false;
  bool fragmented_ = false;
  WindowSize image_{0, 0};
  std::vector<MaskRect> rects_;
  std::vector<MaskRect> rowRuns_;  // reused between pictures: one row's runs
};

}  // namespace vistrel
