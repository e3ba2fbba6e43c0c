#include "preview/preview_geometry.h"

#include <algorithm>

namespace vistrel {

int aspectTenths(int width, int height) {
  if (height <= 0) return 0;
  return static_cast<int>(static_cast<float>(width * 10) / static_cast<float>(height));
}

bool aspectDiffers(WindowSize image, WindowSize window) {
  if (image.height <= 0 || window.height <= 0) return false;
  return aspectTenths(image.width, image.height) != aspectTenths(window.width, window.height);
}

bool windowGeometryAcceptable(WindowSize size, WindowPos position, WindowSize screen) {
  const bool screenKnown = screen.width > 0 && screen.height > 0;
  const int maxWidth =
      screenKnown ? std::min(screen.width, kMaxCreatedWindowSide) : kMaxCreatedWindowSide;
  const int maxHeight =
      screenKnown ? std::min(screen.height, kMaxCreatedWindowSide) : kMaxCreatedWindowSide;
  const auto within = [](int value, int low, int high) { return value >= low && value <= high; };
  return within(size.width, 1, maxWidth) && within(size.height, 1, maxHeight) &&
         within(position.x, -kMaxWindowOffset, kMaxWindowOffset) &&
         within(position.y, -kMaxWindowOffset, kMaxWindowOffset);
}

WindowSize zoomedWindowSize(float zoomStep, double scrollY, WindowSize window, WindowSize image) {
  if (image.width <= 0 || image.height <= 0) return window;
  const double widened = zoomStep * scrollY + window.width;
  // Below one unit there is nothing left to scale; far above the screen the cast would overflow,
  // and any such width is scaled back to the screen below anyway.
  if (widened < 1.0) return window;
  int w = static_cast<int>(std::min(widened, 1.0e6));
  int h = static_cast<int>(static_cast<float>(image.height) / static_cast<float>(image.width) *
                           static_cast<float>(w));
  // Pictures far wider than tall can round the height down to nothing.
  h = std::max(h, 1);

  const float s = std::min(static_cast<float>(kMaxWindowWidth) / static_cast<float>(w),
                           static_cast<float>(kMaxWindowHeight) / static_cast<float>(h));
  if (s < 1.0f) {
    w = static_cast<int>(w * s);
    h = static_cast<int>(h * s);
  } else {
    const float t = static_cast<float>(kMinWindowSide) / static_cast<float>(std::max(w, h));
    if (t > 1.0f) {
      w = static_cast<int>(w * t);
      h = static_cast<int>(h * t);
    }
  }
  return {std::max(w, 1), std::max(h, 1)};
}

void DragTracker::releaseLeft() {
  dragging_ = false;
  dragStart_ = true;
  dragMoves_ = 0;
}

bool DragTracker::cursorMoved(float x, float y) {
  if (!dragging_) return false;
  if (dragStart_) {
    anchorX_ = x;
    anchorY_ = y;
    dragStart_ = false;
  } else {
    ++dragMoves_;
  }
  return dragMoves_ > 1;
}

WindowPos DragTracker::movedPosition(WindowPos current, float x, float y) const {
  return {current.x + static_cast<int>(x - anchorX_), current.y - static_cast<int>(anchorY_ - y)};
}

}  // namespace vistrel
