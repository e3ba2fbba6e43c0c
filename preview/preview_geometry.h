// Window arithmetic of the preview: aspect check, scroll zoom and left-button drag.
// Pure functions and one small state machine, so they can be checked without a window.
#pragma once

namespace vistrel {

struct WindowSize {
  int width;
  int height;
  bool operator==(const WindowSize& other) const {
    return width == other.width && height == other.height;
  }
};

struct WindowPos {
  int x;
  int y;
  bool operator==(const WindowPos& other) const { return x == other.x && y == other.y; }
};

// Aspect ratio in tenths, truncated: 1280 x 720 gives 17, 640 x 480 gives 13.
// A height of 0 or less gives 0 (no ratio) instead of dividing by zero.
int aspectTenths(int width, int height);

// True when the picture's ratio and the window's ratio differ in their first decimal; the window
// then snaps back to the picture's own size. Sizes without a ratio never ask for a snap.
bool aspectDiffers(WindowSize image, WindowSize window);

// Largest window: the screen the preview is meant for. Smallest: this many units on the larger
// side.
constexpr int kMaxWindowWidth = 1920;
constexpr int kMaxWindowHeight = 1080;
constexpr int kMinWindowSide = 50;

// Window geometry a host may ask for. Beyond these, window systems and drivers fail in ways
// that end the host (an X error for a 40000-pixel window, a crash in the driver for INT_MAX), so
// they are refused before the window system sees them. 16384 is also the usual largest OpenGL
// texture and framebuffer side.
constexpr int kMaxCreatedWindowSide = 16384;
constexpr int kMaxWindowOffset = 16384;

// True when a window of `size` at `position` may be created: each side from 1 to the screen's
// (the box around every monitor; {0, 0} when it is not known, then kMaxCreatedWindowSide), and
// each coordinate within +-kMaxWindowOffset, so that a window may sit partly or wholly off
// screen but never where the window system's coordinates overflow.
bool windowGeometryAcceptable(WindowSize size, WindowPos position, WindowSize screen);

// Window size after a vertical scroll of scrollY units: the width changes by zoomStep per unit,
// the height follows the picture's ratio, and the result is kept within the limits above.
// A scroll that would leave no width at all, or a picture without a size, changes nothing.
WindowSize zoomedWindowSize(float zoomStep, double scrollY, WindowSize window, WindowSize image);

// Left-button drag. The first cursor event of a drag anchors it, and the window moves only from
// the third event on: the anchor event and the one after it never move it.
class DragTracker {
 public:
  void pressLeft() { dragging_ = true; }
  void releaseLeft();

  // Feeds one cursor event (window coordinates); true when the window should move now.
  bool cursorMoved(float x, float y);
  // Where the window goes for the cursor at (x, y): it follows the cursor's offset from the anchor.
  WindowPos movedPosition(WindowPos current, float x, float y) const;

  bool dragging() const { return dragging_; }

 private:
  bool dragging_ = false;
  bool dragStart_ = true;
  int dragMoves_ = 0;
  float anchorX_ = 0.0f;
  float anchorY_ = 0.0f;
};

}  // namespace vistrel
