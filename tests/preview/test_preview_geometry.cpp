// Window arithmetic of the preview, without a window: aspect snap, scroll zoom and drag.
#include <climits>
#include <vector>

#include <gtest/gtest.h>

#include "preview/preview_geometry.h"

namespace vistrel {

namespace {

constexpr float kZoomStep = 10.0f;
constexpr WindowSize k16by9{1280, 720};

struct AspectCase {
  WindowSize image;
  WindowSize window;
  bool differs;
};

TEST(AspectCheck, SnapsOnlyWhenTheFirstDecimalDiffers) {
  const AspectCase cases[] = {
      {{1280, 720}, {640, 480}, true},     // 17 against 13
      {{1280, 720}, {640, 360}, false},    // 17 both
      {{1920, 1080}, {640, 480}, true},    // the size before any picture arrived
      {{1280, 720}, {1700, 1000}, false},  // 17.77 and 17.0 truncate alike
      {{1280, 720}, {1800, 1000}, true},   // 17 against 18
      {{640, 480}, {650, 487}, false},     // 13.33 and 13.34
  };
  for (const AspectCase& c : cases) {
    EXPECT_EQ(aspectDiffers(c.image, c.window), c.differs)
        << c.image.width << "x" << c.image.height << " in " << c.window.width << "x"
        << c.window.height;
  }
}

TEST(AspectCheck, TenthsAreTruncatedAndAZeroHeightHasNoRatio) {
  EXPECT_EQ(aspectTenths(1280, 720), 17);
  EXPECT_EQ(aspectTenths(640, 480), 13);
  EXPECT_EQ(aspectTenths(1999, 1000), 19);
  EXPECT_EQ(aspectTenths(640, 0), 0);
  EXPECT_FALSE(aspectDiffers({640, 0}, {640, 480}));
  EXPECT_FALSE(aspectDiffers({1280, 720}, {640, 0}));
}

struct ZoomCase {
  WindowSize window;
  WindowSize image;
  double scrollY;
  WindowSize expected;
};

TEST(Zoom, StepsTenUnitsAndKeepsTheLimits) {
  const ZoomCase cases[] = {
      {{640, 360}, k16by9, 1.0, {650, 365}},      // one unit up
      {{640, 360}, k16by9, -1.0, {630, 354}},     // one unit down
      {{60, 33}, {1920, 1080}, -1.0, {50, 28}},   // down to the smallest side exactly
      {{50, 28}, {1920, 1080}, -1.0, {50, 27}},   // 40 x 22 scaled by 1.25
      {{50, 27}, {1920, 1080}, -1.0, {50, 27}},   // and there it stays
      {{1910, 1074}, k16by9, 1.0, {1920, 1080}},  // up to the screen exactly
      {{640, 480}, {640, 480}, 1.0, {650, 487}},  // the height follows a 4:3 picture
      {{640, 360}, k16by9, 0.5, {645, 362}},      // fractional wheel steps
  };
  for (const ZoomCase& c : cases) {
    const WindowSize got = zoomedWindowSize(kZoomStep, c.scrollY, c.window, c.image);
    EXPECT_EQ(got, c.expected) << c.window.width << "x" << c.window.height << " by " << c.scrollY
                               << " gave " << got.width << "x" << got.height;
  }
}

TEST(Zoom, BeyondTheScreenIsScaledBackInside) {
  for (const WindowSize start : {WindowSize{1920, 1080}, WindowSize{1915, 1077}}) {
    const WindowSize got = zoomedWindowSize(kZoomStep, 3.0, start, k16by9);
    EXPECT_LE(got.width, 1920);
    EXPECT_LE(got.height, 1080);
    EXPECT_GE(got.width, 1910);
    EXPECT_EQ(aspectTenths(got.width, got.height), 17);
  }
}

TEST(Zoom, ScrollingDownForeverEndsAtTheSmallestWindow) {
  WindowSize window{640, 360};
  for (int step = 0; step < 100; ++step) {
    window = zoomedWindowSize(kZoomStep, -1.0, window, k16by9);
    ASSERT_GE(std::max(window.width, window.height), 50) << "after " << step + 1 << " steps";
  }
  EXPECT_EQ(window, (WindowSize{50, 27}));
}

TEST(Zoom, AScrollThatLeavesNoWidthChangesNothing) {
  // 50 - 10 * 6 is below zero: without the guard the size would turn negative, then be "scaled"
  // up past the screen.
  EXPECT_EQ(zoomedWindowSize(kZoomStep, -6.0, {50, 27}, k16by9), (WindowSize{50, 27}));
  EXPECT_EQ(zoomedWindowSize(kZoomStep, -5.0, {50, 27}, k16by9), (WindowSize{50, 27}));
  EXPECT_EQ(zoomedWindowSize(kZoomStep, 1.0, {640, 360}, {0, 720}), (WindowSize{640, 360}));
}

TEST(Zoom, AVeryWidePictureNeverGetsAZeroHeight) {
  const WindowSize got = zoomedWindowSize(kZoomStep, -1.0, {60, 1}, {1000, 10});
  EXPECT_EQ(got.width, 50);
  EXPECT_GE(got.height, 1);
}

// One step of a drag: a button change or a cursor event, and what should follow it.
struct DragStep {
  enum Kind { kPress, kRelease, kMove } kind;
  float x = 0.0f;
  float y = 0.0f;
  bool moves = false;
  WindowPos to{0, 0};  // where the window goes from kStart, when it moves
};

constexpr WindowPos kStart{100, 200};

void runDrag(const std::vector<DragStep>& steps) {
  DragTracker drag;
  int index = 0;
  for (const DragStep& step : steps) {
    SCOPED_TRACE("step " + std::to_string(index++));
    if (step.kind == DragStep::kPress) {
      drag.pressLeft();
    } else if (step.kind == DragStep::kRelease) {
      drag.releaseLeft();
    } else {
      const bool moved = drag.cursorMoved(step.x, step.y);
      EXPECT_EQ(moved, step.moves);
      if (moved) {
        EXPECT_EQ(drag.movedPosition(kStart, step.x, step.y), step.to);
      }
    }
  }
}

TEST(Drag, TheThirdCursorEventMovesTheWindow) {
  runDrag({{DragStep::kPress},
           {DragStep::kMove, 10.0f, 10.0f, false},  // anchors
           {DragStep::kMove, 30.0f, 40.0f, false},  // counted, never moves
           {DragStep::kMove, 30.0f, 40.0f, true, {120, 230}},
           {DragStep::kMove, 5.0f, 1.0f, true, {95, 191}}});
}

TEST(Drag, OffsetsAreTruncatedTowardZero) {
  runDrag({{DragStep::kPress},
           {DragStep::kMove, 10.0f, 10.0f},
           {DragStep::kMove, 10.0f, 10.0f},
           {DragStep::kMove, 12.7f, 12.7f, true, {102, 202}},
           {DragStep::kMove, 7.3f, 7.3f, true, {98, 198}}});
}

TEST(Drag, ReleaseStartsOverWithANewAnchor) {
  runDrag({{DragStep::kPress},
           {DragStep::kMove, 10.0f, 10.0f},
           {DragStep::kMove, 11.0f, 11.0f},
           {DragStep::kMove, 12.0f, 12.0f, true, {102, 202}},
           {DragStep::kRelease},
           {DragStep::kMove, 50.0f, 50.0f, false},  // button up: nothing
           {DragStep::kPress},
           {DragStep::kMove, 40.0f, 40.0f, false},  // the new anchor
           {DragStep::kMove, 41.0f, 41.0f, false},
           {DragStep::kMove, 44.0f, 43.0f, true, {104, 203}}});
}

TEST(Drag, CursorEventsWithTheButtonUpNeitherMoveNorAnchor) {
  DragTracker drag;
  EXPECT_FALSE(drag.cursorMoved(1.0f, 1.0f));
  EXPECT_FALSE(drag.cursorMoved(2.0f, 2.0f));
  EXPECT_FALSE(drag.cursorMoved(3.0f, 3.0f));
  drag.pressLeft();
  EXPECT_FALSE(drag.cursorMoved(100.0f, 100.0f));  // still the first event of this drag
  EXPECT_FALSE(drag.cursorMoved(100.0f, 100.0f));
  EXPECT_TRUE(drag.cursorMoved(103.0f, 100.0f));
  EXPECT_EQ(drag.movedPosition(kStart, 103.0f, 100.0f), (WindowPos{103, 200}));
}

struct GeometryCase {
  const char* name;
  WindowSize size;
  WindowPos position;
  WindowSize screen;  // {0, 0}: not known
  bool acceptable;
};

TEST(CreateGeometry, SidesFromOneToTheScreenAndPositionsWithinTheLimit) {
  const WindowSize fullHd{1920, 1080};
  const GeometryCase cases[] = {
      {"smallest", {1, 1}, {0, 0}, fullHd, true},
      {"the whole screen", {1920, 1080}, {0, 0}, fullHd, true},
      {"wider than the screen", {1921, 1080}, {0, 0}, fullHd, false},
      {"taller than the screen", {1920, 1081}, {0, 0}, fullHd, false},
      {"largest without a known screen", {16384, 16384}, {0, 0}, {0, 0}, true},
      {"beyond the limit without a known screen", {16385, 100}, {0, 0}, {0, 0}, false},
      {"a screen larger than the limit", {16385, 100}, {0, 0}, {40000, 20000}, false},
      {"zero width", {0, 100}, {0, 0}, fullHd, false},
      {"negative height", {100, -1}, {0, 0}, fullHd, false},
      {"40000 x 40000", {40000, 40000}, {0, 0}, {0, 0}, false},
      {"INT_MAX width", {INT_MAX, 100}, {0, 0}, {0, 0}, false},
      {"INT_MAX height", {100, INT_MAX}, {0, 0}, {0, 0}, false},
      {"INT_MIN width", {INT_MIN, 100}, {0, 0}, {0, 0}, false},
      {"off screen but sane", {100, 100}, {-16384, 16384}, fullHd, true},
      {"x beyond the limit", {100, 100}, {16385, 0}, fullHd, false},
      {"y below the limit", {100, 100}, {0, -16385}, fullHd, false},
      {"INT_MAX position", {100, 100}, {INT_MAX, INT_MAX}, fullHd, false},
      {"INT_MIN position", {100, 100}, {INT_MIN, INT_MIN}, fullHd, false},
  };
  for (const GeometryCase& c : cases) {
    EXPECT_EQ(windowGeometryAcceptable(c.size, c.position, c.screen), c.acceptable) << c.name;
  }
}

}  // namespace

}  // namespace vistrel
