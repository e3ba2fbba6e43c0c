// X11: a utility window kept out of taskbars and pagers, and black cut out with the Shape
// extension. A shape clips both drawing and input, so the cut works the same with and without a
// compositing manager; without a window manager the type and state hints simply go unread.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>

#define GLFW_INCLUDE_NONE
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include "preview/window_style.h"

namespace vistrel {

namespace {

constexpr long kNetWmStateAdd = 1;
constexpr long kSourceApplication = 1;

void skipTaskbarAndPager(Display* display, Window handle) {
  const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
  Atom skip[2] = {XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False),
                  XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False)};
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, handle, &attributes) && attributes.map_state == IsUnmapped) {
    // Not yet managed: the window manager reads the state when the window is mapped.
    XChangeProperty(display, handle, state, XA_ATOM, 32, PropModeAppend,
                    reinterpret_cast<unsigned char*>(skip), 2);
    return;
  }
  // A mapped window asks the window manager to change its state.
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = handle;
  event.xclient.message_type = state;
  event.xclient.format = 32;
  event.xclient.data.l[0] = kNetWmStateAdd;
  event.xclient.data.l[1] = static_cast<long>(skip[0]);
  event.xclient.data.l[2] = static_cast<long>(skip[1]);
  event.xclient.data.l[3] = kSourceApplication;
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureNotifyMask | SubstructureRedirectMask, &event);
}

}  // namespace

void applyOverlayStyle(GLFWwindow* window) {
  Display* display = glfwGetX11Display();
  const Window handle = glfwGetX11Window(window);
  if (display == nullptr || handle == None) return;
  const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
  Atom utility = XInternAtom(display, "_NET_WM_WINDOW_TYPE_UTILITY", False);
  XChangeProperty(display, handle, type, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&utility), 1);
  skipTaskbarAndPager(display, handle);
  XFlush(display);
}

bool overlayNeedsShape(GLFWwindow* window) {
  Display* display = glfwGetX11Display();
  int eventBase = 0;
  int errorBase = 0;
  return display != nullptr && glfwGetX11Window(window) != None &&
         XShapeQueryExtension(display, &eventBase, &errorBase);
}

void applyOverlayShape(GLFWwindow* window, const std::vector<MaskRect>& rects) {
  Display* display = glfwGetX11Display();
  const Window handle = glfwGetX11Window(window);
  if (display == nullptr || handle == None) return;
  std::vector<XRectangle> shape;
  shape.reserve(rects.size());
  constexpr int kLimit = 32767;  // XRectangle holds 16-bit coordinates
  for (const MaskRect& r : rects) {
    if (r.x > kLimit || r.y > kLimit) continue;
    shape.push_back({static_cast<short>(r.x), static_cast<short>(r.y),
                     static_cast<unsigned short>(std::min(r.width, kLimit)),
                     static_cast<unsigned short>(std::min(r.height, kLimit))});
  }
  // The bounding shape clips what is shown and, with it, where clicks land.
  XShapeCombineRectangles(display, handle, ShapeBounding, 0, 0, shape.data(),
                          static_cast<int>(shape.size()), ShapeSet, Unsorted);
  XFlush(display);
}

void clearOverlayShape(GLFWwindow* window) {
  Display* display = glfwGetX11Display();
  const Window handle = glfwGetX11Window(window);
  if (display == nullptr || handle == None) return;
  XShapeCombineMask(display, handle, ShapeBounding, 0, 0, None, ShapeSet);
  XFlush(display);
}

}  // namespace vistrel
