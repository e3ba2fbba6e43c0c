#include "preview/overlay_mask.h"

#include <algorithm>
#include <cstdint>

namespace vistrel {

namespace {

// Runs of non-black pixels of one row, as rects of height 1 at row y.
void findRuns(const unsigned char* row, int width, int channels, int y,
              std::vector<MaskRect>& runs) {
  runs.clear();
  int x = 0;
  while (x < width) {
    while (x < width) {
      const unsigned char* p = row + static_cast<std::size_t>(x) * channels;
      if ((p[0] | p[1] | p[2]) != 0) break;
      ++x;
    }
    if (x == width) break;
    const int begin = x;
    while (x < width) {
      const unsigned char* p = row + static_cast<std::size_t>(x) * channels;
      if ((p[0] | p[1] | p[2]) == 0) break;
      ++x;
    }
    runs.push_back({begin, y, x - begin, 1});
  }
}

bool sameColumns(const MaskRect* band, const std::vector<MaskRect>& runs) {
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (band[i].x != runs[i].x || band[i].width != runs[i].width) return false;
  }
  return true;
}

// First window pixel whose centre shows picture pixel `edge` or a later one: with the picture
// stretched from `from` pixels to `to`, pixel centre X + 0.5 maps to (X + 0.5) * from / to.
int windowEdge(int edge, int from, int to) {
  const std::int64_t numerator = 2 * static_cast<std::int64_t>(edge) * to + from - 1;
  return static_cast<int>(numerator / (2 * static_cast<std::int64_t>(from)));
}

}  // namespace

void OpaqueMask::scan(const unsigned char* data, int width, int height, int channels) {
  scanned_ = false;
  fragmented_ = false;
  rects_.clear();
  if (data == nullptr || width <= 0 || height <= 0 || (channels != 3 && channels != 4)) return;
  image_ = {width, height};
  scanned_ = true;

  const std::size_t stride = static_cast<std::size_t>(width) * channels;
  std::size_t bandBegin = 0;
  std::size_t bandRuns = 0;
  for (int y = 0; y < height; ++y) {
    findRuns(data + stride * y, width, channels, y, rowRuns_);
    if (y > 0 && rowRuns_.size() == bandRuns && sameColumns(rects_.data() + bandBegin, rowRuns_)) {
      for (std::size_t i = bandBegin; i < rects_.size(); ++i) ++rects_[i].height;
      continue;
    }
    bandBegin = rects_.size();
    bandRuns = rowRuns_.size();
    rects_.insert(rects_.end(), rowRuns_.begin(), rowRuns_.end());
    if (rects_.size() > kMaxRects) {
      fragmented_ = true;
      rects_.clear();
      return;
    }
  }
}

std::vector<MaskRect> OpaqueMask::toWindow(WindowSize window, bool flipRows) const {
  std::vector<MaskRect> out;
  if (!cuts() || window.width <= 0 || window.height <= 0) return out;
  out.reserve(rects_.size());
  for (const MaskRect& r : rects_) {
    const int left = windowEdge(r.x, image_.width, window.width);
    const int right = windowEdge(r.x + r.width, image_.width, window.width);
    int top = windowEdge(r.y, image_.height, window.height);
    int bottom = windowEdge(r.y + r.height, image_.height, window.height);
    if (!flipRows) {
      const int flippedTop = window.height - bottom;
      bottom = window.height - top;
      top = flippedTop;
    }
    if (right > left && bottom > top) out.push_back({left, top, right - left, bottom - top});
  }
  return out;
}

}  // namespace vistrel
