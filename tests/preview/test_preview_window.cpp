// The preview window in a real X server: lifecycle, what it draws, the aspect snap and the
// window callbacks acting on the real window.
#include <climits>
#include <cstdlib>
#include <ostream>
#include <string>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "preview/preview_window.h"
#include "preview_test_support.h"

namespace vistrel {

namespace {

WindowSize realSize(GLFWwindow* window) {
  WindowSize size{0, 0};
  glfwGetWindowSize(window, &size.width, &size.height);
  return size;
}

WindowPos realPosition(GLFWwindow* window) {
  WindowPos pos{0, 0};
  glfwGetWindowPos(window, &pos.x, &pos.y);
  return pos;
}

TEST(PreviewLifecycle, CreateBeforeEnableFails) {
  PreviewWindow preview;
  EXPECT_FALSE(preview.create("t", 640, 360, 0, 0, 1, true));
  EXPECT_FALSE(preview.isOpen());
  EXPECT_EQ(preview.nativeWindow(), nullptr);
  EXPECT_FALSE(preview.draw());
}

TEST_F(PreviewTest, WithoutAnXServerCreateFailsAndLaterWorks) {
  const std::string display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
  ASSERT_FALSE(display.empty()) << "run through scripts/with-xvfb.sh";
  unsetenv("DISPLAY");
  EXPECT_FALSE(preview_.create("t", 320, 180, 0, 0, 1, true));
  EXPECT_FALSE(preview_.isOpen());
  EXPECT_FALSE(preview_.draw());
  setenv("DISPLAY", display.c_str(), 1);
  open(320, 180);
  EXPECT_TRUE(preview_.draw());
}

TEST_F(PreviewTest, CreateWhileOpenFailsAndKeepsTheWindow) {
  open(640, 360);
  GLFWwindow* first = preview_.nativeWindow();
  EXPECT_FALSE(preview_.create("again", 320, 180, 10, 10, 1, true));
  EXPECT_EQ(preview_.nativeWindow(), first);
  EXPECT_TRUE(preview_.isOpen());
  EXPECT_TRUE(preview_.draw());
}

TEST_F(PreviewTest, CloseThenCreateAgainWorksEveryTime) {
  const QuarterPicture picture(32, 18, 3, kRed, kGreen, kBlue, kWhite);
  BackBufferReader reader(preview_);
  for (int cycle = 0; cycle < 4; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    open(320, 180);
    EXPECT_TRUE(preview_.isOpen());
    picture.showIn(preview_);
    ASSERT_EQ(reader.frames(), cycle + 1);
    EXPECT_TRUE(near(reader.at(40, 40), kRed, 2)) << describe(reader.at(40, 40));
    preview_.close();
    EXPECT_FALSE(preview_.isOpen());
    EXPECT_EQ(preview_.nativeWindow(), nullptr);
    EXPECT_FALSE(preview_.draw());
  }
}

TEST_F(PreviewTest, CreateTakesPositionAndSize) {
  open(400, 225, 1, 123, 77);
  EXPECT_EQ(realSize(preview_.nativeWindow()), (WindowSize{400, 225}));
  EXPECT_EQ(realPosition(preview_.nativeWindow()), (WindowPos{123, 77}));
  EXPECT_EQ(glfwGetWindowAttrib(preview_.nativeWindow(), GLFW_DECORATED), GLFW_FALSE);
  EXPECT_EQ(glfwGetWindowAttrib(preview_.nativeWindow(), GLFW_FLOATING), GLFW_TRUE);
}

// Which colour ends up in each corner of the window for a picture shown with a flip mode.
struct OrientationCase {
  int flipMode;
  int channels;
  Rgb topLeft, topRight, bottomLeft, bottomRight;
};

void PrintTo(const OrientationCase& c, std::ostream* out) {
  *out << "flipMode " << c.flipMode << ", " << c.channels << " channels";
}

class Orientation : public PreviewTest, public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(Orientation, QuartersLandInTheirCorners) {
  const OrientationCase& c = GetParam();
  open(320, 180, c.flipMode);
  BackBufferReader reader(preview_);
  QuarterPicture(64, 36, c.channels, kRed, kGreen, kBlue, kWhite).showIn(preview_);
  ASSERT_EQ(reader.frames(), 1);
  ASSERT_EQ(reader.width(), 320);
  ASSERT_EQ(reader.height(), 180);
  const struct {
    int x, y;
    Rgb expected;
    const char* corner;
  } probes[] = {{60, 40, c.topLeft, "top left"},
                {260, 40, c.topRight, "top right"},
                {60, 140, c.bottomLeft, "bottom left"},
                {260, 140, c.bottomRight, "bottom right"}};
  for (const auto& probe : probes) {
    const Rgb got = reader.at(probe.x, probe.y);
    EXPECT_TRUE(near(got, probe.expected, 2))
        << probe.corner << ": " << describe(got) << " instead of " << describe(probe.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    FlipModes, Orientation,
    ::testing::Values(OrientationCase{1, 3, kRed, kGreen, kBlue, kWhite},  // upright
                      OrientationCase{1, 4, kRed, kGreen, kBlue, kWhite},  // RGBA alike
                      OrientationCase{0, 3, kBlue, kWhite, kRed, kGreen},  // upside down
                      OrientationCase{7, 3, kBlue, kWhite, kRed, kGreen}),
    [](const ::testing::TestParamInfo<OrientationCase>& info) {
      return "FlipMode" + std::to_string(info.param.flipMode) +
             (info.param.channels == 4 ? "Rgba" : "Rgb");
    });

TEST_F(PreviewTest, RowsOfAnyWidthAreReadTightlyPacked) {
  // 5 RGB pixels make 15-byte rows: read with 4-byte alignment, every row after the first
  // would start a byte late and shift its colours, and the last would run past the buffer.
  const int width = 5;
  const int height = 3;
  std::vector<unsigned char> bytes;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      bytes.insert(bytes.end(),
                   {static_cast<unsigned char>(50 * x), static_cast<unsigned char>(250 - 50 * x),
                    static_cast<unsigned char>(80 * y + 10)});
    }
  }
  open(50, 30);
  BackBufferReader reader(preview_);
  preview_.show(bytes.data(), width, height, 3);
  ASSERT_EQ(reader.width(), 50);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb expected{50 * x, 250 - 50 * x, 80 * y + 10};
      const Rgb got = reader.at(10 * x + 4, 10 * y + 4);
      EXPECT_TRUE(near(got, expected, 12)) << "pixel " << x << "," << y << ": " << describe(got);
    }
  }
}

struct SnapCase {
  WindowSize window;
  WindowSize image;
  WindowSize expected;
};

void PrintTo(const SnapCase& c, std::ostream* out) {
  *out << c.image.width << "x" << c.image.height << " in " << c.window.width << "x"
       << c.window.height;
}

class AspectSnap : public PreviewTest, public ::testing::WithParamInterface<SnapCase> {};

TEST_P(AspectSnap, WindowTakesThePictureSizeWhenRatiosDiffer) {
  const SnapCase& c = GetParam();
  open(c.window.width, c.window.height);
  QuarterPicture(c.image.width, c.image.height, 3, kRed, kGreen, kBlue, kWhite).showIn(preview_);
  EXPECT_EQ(preview_.geometry().window, c.expected);
  EXPECT_EQ(realSize(preview_.nativeWindow()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, AspectSnap,
                         ::testing::Values(SnapCase{{640, 480}, {1280, 720}, {1280, 720}},
                                           SnapCase{{640, 360}, {1280, 720}, {640, 360}},
                                           SnapCase{{400, 300}, {800, 600}, {400, 300}}),
                         [](const ::testing::TestParamInfo<SnapCase>& info) {
                           const SnapCase& c = info.param;
                           return "Window" + std::to_string(c.window.width) + "x" +
                                  std::to_string(c.window.height) + "Picture" +
                                  std::to_string(c.image.width) + "x" +
                                  std::to_string(c.image.height);
                         });

TEST_F(PreviewTest, DrawingBeforeAnyPictureSnapsToTheInitialSize) {
  open(640, 480);
  EXPECT_TRUE(preview_.draw());
  EXPECT_EQ(preview_.geometry().image, (WindowSize{1920, 1080}));
  EXPECT_EQ(preview_.geometry().window, (WindowSize{1920, 1080}));
  EXPECT_EQ(realSize(preview_.nativeWindow()), (WindowSize{1920, 1080}));
}

TEST_F(PreviewTest, AfterASnapThePictureFillsTheWholeWindow) {
  open(640, 480);
  BackBufferReader reader(preview_);
  const QuarterPicture picture(1280, 720, 3, kRed, kGreen, kBlue, kWhite);
  picture.showIn(preview_);
  picture.showIn(preview_);  // the window system may take one frame to hand over the new size
  ASSERT_EQ(reader.width(), 1280);
  ASSERT_EQ(reader.height(), 720);
  EXPECT_TRUE(near(reader.at(100, 100), kRed, 2)) << describe(reader.at(100, 100));
  EXPECT_TRUE(near(reader.at(1180, 620), kWhite, 2)) << describe(reader.at(1180, 620));
}

TEST_F(PreviewTest, ANullPictureIsReportedAndItsSizeStillCounts) {
  open(640, 480);
  BackBufferReader reader(preview_);
  testing::internal::CaptureStdout();
  preview_.show(nullptr, 1280, 720, 3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "imgData is null!\n");
  EXPECT_EQ(reader.frames(), 0);  // nothing drawn
  EXPECT_EQ(preview_.geometry().image, (WindowSize{1280, 720}));
  EXPECT_EQ(preview_.geometry().window, (WindowSize{640, 480}));
  EXPECT_TRUE(preview_.draw());
  EXPECT_EQ(realSize(preview_.nativeWindow()), (WindowSize{1280, 720}));
}

TEST_F(PreviewTest, BuffersOfUnknownLayoutAreNotRead) {
  open(320, 180);
  BackBufferReader reader(preview_);
  const unsigned char gray[16] = {};
  testing::internal::CaptureStdout();
  preview_.show(gray, 4, 4, 1);   // one byte a pixel: read as RGB it would overrun
  preview_.show(gray, 0, 4, 3);   // no width: its ratio would divide by zero
  preview_.show(gray, 4, -2, 3);  // no height
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(reader.frames(), 0);
  EXPECT_EQ(preview_.geometry().image, (WindowSize{1920, 1080}));
}

TEST_F(PreviewTest, ScrollCallbackZoomsTheRealWindow) {
  open(640, 360);
  QuarterPicture(128, 72, 3, kRed, kGreen, kBlue, kWhite).showIn(preview_);
  GLFWwindow* window = preview_.nativeWindow();
  PreviewWindow::onScroll(window, 0.0, 1.0);
  EXPECT_EQ(realSize(window), (WindowSize{650, 365}));
  PreviewWindow::onScroll(window, 4.0, 0.0);  // the horizontal offset does nothing
  EXPECT_EQ(realSize(window), (WindowSize{650, 365}));
  PreviewWindow::onScroll(window, 0.0, -2.0);
  EXPECT_EQ(realSize(window), (WindowSize{630, 354}));
  EXPECT_EQ(preview_.geometry().window, (WindowSize{630, 354}));
  EXPECT_TRUE(preview_.draw());  // 17 and 17: a zoomed window is not snapped back
  EXPECT_EQ(realSize(window), (WindowSize{630, 354}));
}

TEST_F(PreviewTest, LeftDragMovesTheRealWindowFromTheThirdEvent) {
  open(320, 180, 1, 200, 100);
  GLFWwindow* window = preview_.nativeWindow();
  PreviewWindow::onMouseButton(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
  PreviewWindow::onCursorPos(window, 50.0, 50.0);
  PreviewWindow::onCursorPos(window, 80.0, 60.0);
  EXPECT_EQ(realPosition(window), (WindowPos{200, 100}));
  PreviewWindow::onCursorPos(window, 80.0, 60.0);
  EXPECT_EQ(realPosition(window), (WindowPos{230, 110}));
  EXPECT_EQ(preview_.geometry().position, (WindowPos{230, 110}));
  PreviewWindow::onMouseButton(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
  PreviewWindow::onCursorPos(window, 10.0, 10.0);
  PreviewWindow::onCursorPos(window, 10.0, 10.0);
  PreviewWindow::onCursorPos(window, 10.0, 10.0);
  EXPECT_EQ(realPosition(window), (WindowPos{230, 110}));
}

TEST_F(PreviewTest, OtherButtonsDoNotDrag) {
  open(320, 180, 1, 200, 100);
  GLFWwindow* window = preview_.nativeWindow();
  PreviewWindow::onMouseButton(window, GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 0);
  PreviewWindow::onMouseButton(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_REPEAT, 0);
  for (int i = 0; i < 4; ++i) PreviewWindow::onCursorPos(window, 90.0 + i, 90.0);
  EXPECT_EQ(realPosition(window), (WindowPos{200, 100}));
}

TEST_F(PreviewTest, AClosedWindowStopsDrawingAndANewCreateReplacesIt) {
  open(320, 180);
  glfwSetWindowShouldClose(preview_.nativeWindow(), GLFW_TRUE);
  EXPECT_FALSE(preview_.draw());
  EXPECT_TRUE(preview_.isOpen());
  // With the close request pending, create makes a fresh window in place of the old one.
  open(480, 270);
  EXPECT_TRUE(preview_.draw());
  EXPECT_EQ(realSize(preview_.nativeWindow()), (WindowSize{480, 270}));
  EXPECT_FALSE(glfwWindowShouldClose(preview_.nativeWindow()));
}

struct BadGeometry {
  const char* name;
  int width, height, x, y;
};

void PrintTo(const BadGeometry& c, std::ostream* os) {
  *os << c.name;
}

class RefusedGeometry : public PreviewTest, public ::testing::WithParamInterface<BadGeometry> {};

TEST_P(RefusedGeometry, CreatesNothingAndTheNextGoodCreateWorks) {
  const BadGeometry& c = GetParam();
  open(400, 225, 1, 10, 20);
  preview_.close();
  // Neither GLFW's assertions, the X server nor the driver may see these sizes: each of them
  // ends the process.
  EXPECT_FALSE(preview_.create("bad", c.width, c.height, c.x, c.y, 1, true));
  EXPECT_FALSE(preview_.isOpen());
  EXPECT_EQ(preview_.nativeWindow(), nullptr);
  EXPECT_FALSE(preview_.draw());
  // The refused values are not kept either.
  EXPECT_EQ(preview_.geometry().window, (WindowSize{400, 225}));
  EXPECT_EQ(preview_.geometry().position, (WindowPos{10, 20}));
  open(320, 180, 1, 30, 40);
  EXPECT_EQ(realSize(preview_.nativeWindow()), (WindowSize{320, 180}));
  EXPECT_TRUE(preview_.draw());
}

INSTANTIATE_TEST_SUITE_P(
    Geometry, RefusedGeometry,
    ::testing::Values(BadGeometry{"NegativeWidth", -320, 180, 0, 0},
                      BadGeometry{"NegativeHeight", 320, -180, 0, 0},
                      BadGeometry{"ZeroSize", 0, 0, 0, 0}, BadGeometry{"Huge", 40000, 40000, 0, 0},
                      BadGeometry{"IntMaxWidth", INT_MAX, 180, 0, 0},
                      BadGeometry{"IntMaxHeight", 320, INT_MAX, 0, 0},
                      BadGeometry{"WiderThanTheScreen", 4000, 180, 0, 0},
                      BadGeometry{"IntMaxPosition", 320, 180, INT_MAX, INT_MAX},
                      BadGeometry{"IntMinPosition", 320, 180, INT_MIN, INT_MIN},
                      BadGeometry{"FarOffPosition", 320, 180, 100000, -100000}),
    [](const ::testing::TestParamInfo<BadGeometry>& info) { return std::string(info.param.name); });

TEST_F(PreviewTest, TheWholeScreenAndAWindowPartlyOffItAreAccepted) {
  open(1920, 1080);  // the test server's screen
  EXPECT_EQ(realSize(preview_.nativeWindow()), (WindowSize{1920, 1080}));
  preview_.close();
  open(320, 180, 1, -100, 1000);
  EXPECT_EQ(realPosition(preview_.nativeWindow()), (WindowPos{-100, 1000}));
}

}  // namespace

}  // namespace vistrel
