// What the preview looks like to the X server: a utility window kept out of taskbars, black cut
// out of its shape so that the window below shows and gets the clicks, and a real screenshot.
#include <memory>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include "preview/preview_window.h"
#include "preview_test_support.h"

// Xlib's macros (None, Bool, Status) clash with the headers above, so it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

namespace vistrel {

namespace {

// A connection of the test's own, beside the one GLFW opens inside create.
struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

DisplayHandle openDisplay() {
  return DisplayHandle(XOpenDisplay(nullptr));
}

// A plain window of one colour, mapped below where the preview will appear.
Window makeUnderlay(Display* display, int x, int y, int width, int height, unsigned long pixel) {
  XSetWindowAttributes attributes = {};
  attributes.background_pixel = pixel;
  attributes.override_redirect = True;
  const Window window =
      XCreateWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                    static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                    CWBackPixel | CWOverrideRedirect, &attributes);
  XMapWindow(display, window);
  XSync(display, False);
  return window;
}

// The screen's pixels in an area, as an RGB picture.
cv::Mat grabScreen(Display* display, int x, int y, int width, int height) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return cv::Mat();
  cv::Mat rgb(height, width, CV_8UC3);
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      const unsigned long pixel = XGetPixel(image, col, row);
      rgb.at<cv::Vec3b>(row, col) =
          cv::Vec3b(static_cast<unsigned char>((pixel & image->red_mask) >> 16),
                    static_cast<unsigned char>((pixel & image->green_mask) >> 8),
                    static_cast<unsigned char>(pixel & image->blue_mask));
    }
  }
  XDestroyImage(image);
  return rgb;
}

Rgb rgbAt(const cv::Mat& rgb, int x, int y) {
  const cv::Vec3b& p = rgb.at<cv::Vec3b>(y, x);
  return {p[0], p[1], p[2]};
}

// The window the pointer is over when moved to (x, y) on the screen.
Window windowUnderPointer(Display* display, int x, int y) {
  const Window root = DefaultRootWindow(display);
  XWarpPointer(display, None, root, 0, 0, 0, 0, x, y);
  XSync(display, False);
  Window rootReturn = None;
  Window child = None;
  int rootX = 0, rootY = 0, winX = 0, winY = 0;
  unsigned int mask = 0;
  XQueryPointer(display, root, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask);
  return child;
}

std::vector<Atom> atomProperty(Display* display, Window window, const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  std::vector<Atom> atoms;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False, XA_ATOM,
                         &type, &format, &count, &remaining, &data) == Success &&
      data != nullptr) {
    const auto* values = reinterpret_cast<const Atom*>(data);
    atoms.assign(values, values + count);
    XFree(data);
  }
  return atoms;
}

// Sends the window an event as if the X server had delivered it from the mouse.
void sendPointerEvent(Display* display, Window window, int type, int x, int y) {
  XEvent event = {};
  if (type == ButtonPress) {
    event.xbutton.type = ButtonPress;
    event.xbutton.window = window;
    event.xbutton.root = DefaultRootWindow(display);
    event.xbutton.button = Button1;
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.same_screen = True;
    XSendEvent(display, window, False, ButtonPressMask, &event);
  } else {
    event.xmotion.type = MotionNotify;
    event.xmotion.window = window;
    event.xmotion.root = DefaultRootWindow(display);
    event.xmotion.x = x;
    event.xmotion.y = y;
    event.xmotion.same_screen = True;
    XSendEvent(display, window, False, PointerMotionMask, &event);
  }
}

TEST_F(PreviewTest, DrawingRunsTheWindowsOwnEventsEvenWithoutPolling) {
  // No host message loop reads GLFW's X connection, so drawing has to, or a drag never lands.
  preview_.enable();
  ASSERT_TRUE(preview_.create("no polling", 320, 180, 300, 200, 1, /*pollEvents=*/false));
  Display* display = glfwGetX11Display();
  const Window window = glfwGetX11Window(preview_.nativeWindow());
  QuarterPicture(64, 36, 3, kRed, kGreen, kBlue, kWhite).showIn(preview_);
  sendPointerEvent(display, window, ButtonPress, 50, 50);
  sendPointerEvent(display, window, MotionNotify, 50, 50);  // anchors
  sendPointerEvent(display, window, MotionNotify, 55, 50);
  sendPointerEvent(display, window, MotionNotify, 60, 52);  // moves by (10, 2)
  XSync(display, False);
  EXPECT_TRUE(preview_.draw());
  int x = 0, y = 0;
  glfwGetWindowPos(preview_.nativeWindow(), &x, &y);
  EXPECT_EQ(x, 310);
  EXPECT_EQ(y, 202);
}

constexpr unsigned long kUnderlayRed = 0xff0000;

TEST_F(PreviewTest, IsAUtilityWindowThatAsksToSkipTaskbarAndPager) {
  // Listen on the root window the way a window manager hears state requests.
  DisplayHandle listener = openDisplay();
  ASSERT_NE(listener, nullptr);
  XSelectInput(listener.get(), DefaultRootWindow(listener.get()), SubstructureNotifyMask);
  XSync(listener.get(), False);

  open(320, 180);
  Display* display = glfwGetX11Display();
  const Window window = glfwGetX11Window(preview_.nativeWindow());
  XSync(display, False);

  EXPECT_EQ(atomProperty(display, window, "_NET_WM_WINDOW_TYPE"),
            std::vector<Atom>{XInternAtom(display, "_NET_WM_WINDOW_TYPE_UTILITY", False)});

  const Atom state = XInternAtom(listener.get(), "_NET_WM_STATE", False);
  const long skipTaskbar =
      static_cast<long>(XInternAtom(listener.get(), "_NET_WM_STATE_SKIP_TASKBAR", False));
  const long skipPager =
      static_cast<long>(XInternAtom(listener.get(), "_NET_WM_STATE_SKIP_PAGER", False));
  XSync(listener.get(), False);
  bool asked = false;
  while (XPending(listener.get()) > 0) {
    XEvent event;
    XNextEvent(listener.get(), &event);
    if (event.type == ClientMessage && event.xclient.window == window &&
        event.xclient.message_type == state && event.xclient.data.l[0] == 1 &&
        event.xclient.data.l[1] == skipTaskbar && event.xclient.data.l[2] == skipPager) {
      asked = true;
    }
  }
  EXPECT_TRUE(asked) << "no _NET_WM_STATE request to skip taskbar and pager";
}

TEST_F(PreviewTest, BlackIsSeeThroughAndLetsTheClicksPass) {
  DisplayHandle own = openDisplay();
  ASSERT_NE(own, nullptr);
  const Window underlay = makeUnderlay(own.get(), 100, 100, 320, 180, kUnderlayRed);
  open(320, 180, 1, 100, 100);
  // Left half black, right half green.
  QuarterPicture(64, 36, 3, kBlack, kGreen, kBlack, kGreen).showIn(preview_);
  preview_.draw();
  Display* display = glfwGetX11Display();
  const Window window = glfwGetX11Window(preview_.nativeWindow());
  glFinish();
  XSync(display, False);

  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(display, window, ShapeBounding, &count, &ordering);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(rects[0].x, 160);
  EXPECT_EQ(rects[0].y, 0);
  EXPECT_EQ(rects[0].width, 160);
  EXPECT_EQ(rects[0].height, 180);
  XFree(rects);

  const cv::Mat screen = grabScreen(display, 100, 100, 320, 180);
  ASSERT_FALSE(screen.empty());
  EXPECT_TRUE(near(rgbAt(screen, 60, 90), kRed, 2)) << describe(rgbAt(screen, 60, 90));
  EXPECT_TRUE(near(rgbAt(screen, 260, 90), kGreen, 2)) << describe(rgbAt(screen, 260, 90));

  EXPECT_EQ(windowUnderPointer(display, 100 + 60, 100 + 90), underlay);
  EXPECT_EQ(windowUnderPointer(display, 100 + 260, 100 + 90), window);
}

TEST_F(PreviewTest, TheCutFollowsZoomAndTheNextPicture) {
  open(320, 180, 1, 0, 0);
  QuarterPicture(64, 36, 3, kBlack, kGreen, kBlack, kGreen).showIn(preview_);
  Display* display = glfwGetX11Display();
  const Window window = glfwGetX11Window(preview_.nativeWindow());
  PreviewWindow::onScroll(preview_.nativeWindow(), 0.0, 8.0);  // 400 x 225
  preview_.draw();
  XSync(display, False);
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(display, window, ShapeBounding, &count, &ordering);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(rects[0].x, 200);
  EXPECT_EQ(rects[0].width, 200);
  EXPECT_EQ(rects[0].height, 225);
  XFree(rects);

  // A picture without black gives the whole window back.
  QuarterPicture(64, 36, 3, kRed, kGreen, kBlue, kWhite).showIn(preview_);
  XSync(display, False);
  rects = XShapeGetRectangles(display, window, ShapeBounding, &count, &ordering);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(rects[0].x, 0);
  EXPECT_EQ(rects[0].width, 400);
  EXPECT_EQ(rects[0].height, 225);
  XFree(rects);
}

TEST_F(PreviewTest, ScreenshotShowsThePictureUprightOverTheWindowBelow) {
  const cv::Mat astronaut = cv::imread(std::string(VISTREL_TESTDATA_DIR) + "/astronaut.png");
  ASSERT_FALSE(astronaut.empty()) << "missing " << VISTREL_TESTDATA_DIR << "/astronaut.png";
  // A 16:9 picture with a black band across the middle that should show the window below.
  cv::Mat picture;
  cv::resize(astronaut, picture, cv::Size(480, 270), 0, 0, cv::INTER_AREA);
  cv::cvtColor(picture, picture, cv::COLOR_BGR2RGB);
  picture = cv::max(picture, cv::Scalar::all(1));  // no black but the band
  cv::rectangle(picture, cv::Rect(0, 120, 480, 30), cv::Scalar(0, 0, 0), cv::FILLED);

  DisplayHandle own = openDisplay();
  ASSERT_NE(own, nullptr);
  const int left = 200, top = 150, width = 640, height = 360;
  makeUnderlay(own.get(), left - 40, top - 40, width + 80, height + 80, kUnderlayRed);
  open(width, height, 1, left, top);
  preview_.show(picture.data, picture.cols, picture.rows, 3);
  preview_.draw();
  Display* display = glfwGetX11Display();
  glFinish();
  XSync(display, False);

  const cv::Mat shot = grabScreen(display, left - 40, top - 40, width + 80, height + 80);
  ASSERT_FALSE(shot.empty());
  cv::Mat shotBgr;
  cv::cvtColor(shot, shotBgr, cv::COLOR_RGB2BGR);
  const std::string path = std::string(VISTREL_BINARY_DIR) + "/preview-screenshot.png";
  EXPECT_TRUE(cv::imwrite(path, shotBgr)) << path;

  // Away from the band, the window shows the picture stretched over it, upright.
  cv::Mat expected;
  cv::resize(picture, expected, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
  const cv::Mat window = shot(cv::Rect(40, 40, width, height));
  // The band covers window rows 160 to 200; the rows beside it blend into it.
  for (const cv::Rect part : {cv::Rect(0, 0, width, 150), cv::Rect(0, 210, width, 150)}) {
    const double error =
        cv::norm(window(part), expected(part), cv::NORM_L1) / static_cast<double>(part.area() * 3);
    EXPECT_LT(error, 4.0) << "mean difference per byte in rows " << part.y << " and down";
  }
  // Upside down the upper part would differ completely.
  cv::Mat flipped;
  cv::flip(expected, flipped, 0);
  const cv::Rect upper(0, 0, width, 150);
  EXPECT_GT(
      cv::norm(window(upper), flipped(upper), cv::NORM_L1) / static_cast<double>(upper.area() * 3),
      20.0);
  // The band is see-through: the red window below shows in it.
  EXPECT_TRUE(near(rgbAt(window, width / 2, 180), kRed, 2))
      << describe(rgbAt(window, width / 2, 180));
  EXPECT_TRUE(near(rgbAt(shot, 10, 10), kRed, 2));  // beside the preview
}

}  // namespace

}  // namespace vistrel
