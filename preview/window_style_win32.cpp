// Windows: tool-window style and a layered window keyed on black, on our own window's handle.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define GLFW_INCLUDE_NONE
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include "preview/window_style.h"

namespace vistrel {

void applyOverlayStyle(GLFWwindow* window) {
  // The handle of the window GLFW made for us: the active window may belong to the host.
  HWND handle = glfwGetWin32Window(window);
  if (handle == nullptr) return;
  // The tool-window style alone: no taskbar button.
  SetWindowLongA(handle, GWL_EXSTYLE, WS_EX_TOOLWINDOW);
  const LONG current = GetWindowLongA(handle, GWL_EXSTYLE);
  SetWindowLongA(handle, GWL_EXSTYLE, current | WS_EX_LAYERED);
  // Exactly black pixels become fully transparent, and the mouse passes through them.
  SetLayeredWindowAttributes(handle, RGB(0, 0, 0), 0, LWA_COLORKEY);
}

bool overlayNeedsShape(GLFWwindow*) {
  return false;
}

void applyOverlayShape(GLFWwindow*, const std::vector<MaskRect>&) {}

void clearOverlayShape(GLFWwindow*) {}

}  // namespace vistrel
