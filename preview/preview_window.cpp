#include "preview/preview_window.h"

#include <algorithm>
#include <iostream>

// GLEW's header must come before any other OpenGL header, GLFW's included.
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "preview/window_style.h"

namespace vistrel {

namespace {

#ifdef _WIN32
// Any message loop on the window's thread, the host's included, runs our window's callbacks.
constexpr bool kHostLoopServesWindow = true;
#else
// Our window's events arrive on GLFW's own display connection, which only GLFW reads: unless
// drawing polls them, drag, zoom and resizes never take effect and the events pile up.
constexpr bool kHostLoopServesWindow = false;
#endif

PreviewWindow* ownerOf(GLFWwindow* window) {
  return static_cast<PreviewWindow*>(glfwGetWindowUserPointer(window));
}

// The box around every monitor, in screen coordinates; {0, 0} when GLFW reports none.
WindowSize screenSize() {
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  int left = 0, top = 0, right = 0, bottom = 0;
  bool any = false;
  for (int i = 0; i < count; ++i) {
    const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
    if (mode == nullptr) continue;
    int x = 0, y = 0;
    glfwGetMonitorPos(monitors[i], &x, &y);
    left = any ? std::min(left, x) : x;
    top = any ? std::min(top, y) : y;
    right = any ? std::max(right, x + mode->width) : x + mode->width;
    bottom = any ? std::max(bottom, y + mode->height) : y + mode->height;
    any = true;
  }
  return any ? WindowSize{right - left, bottom - top} : WindowSize{0, 0};
}

}  // namespace

void PreviewWindow::enable() {
  enabled_ = true;
}

bool PreviewWindow::isOpen() const {
  return open_;
}

bool PreviewWindow::create(const char* title, int width, int height, int posX, int posY,
                           int flipMode, bool pollEvents) {
  if (!enabled_) return false;
  // Geometry no window can have is refused before anything is stored or created; the screen's
  // own size is checked once GLFW can tell it, still before any window exists.
  if (!windowGeometryAcceptable({width, height}, {posX, posY}, {0, 0})) return false;
  const auto takeSettings = [&] {
    windowWidth_ = width;
    windowHeight_ = height;
    flipRows_ = flipMode == 1;
    pollEvents_ = pollEvents;
    windowX_ = posX;
    windowY_ = posY;
  };
  if (window_ != nullptr) {
    if (!glfwWindowShouldClose(window_)) {
      takeSettings();
      return false;
    }
    // A window left from a failed create that the user has asked to close: it goes before a
    // new one comes, instead of staying on screen with nothing pointing at it.
    drop();
  }

  if (!glfwInit()) {
    takeSettings();
    return false;
  }
  if (!windowGeometryAcceptable({width, height}, {posX, posY}, screenSize())) {
    glfwTerminate();
    return false;
  }
  takeSettings();
  glfwWindowHint(GLFW_SAMPLES, 8);
  glfwWindowHint(GLFW_FLOATING, GLFW_TRUE);
  glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, GLFW_TRUE);
  glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
  window_ = glfwCreateWindow(windowWidth_, windowHeight_, title != nullptr ? title : "", nullptr,
                             nullptr);
  if (window_ == nullptr) {
    glfwTerminate();
    return false;
  }
  glfwSetWindowUserPointer(window_, this);
  applyOverlayStyle(window_);
  glfwSetWindowPos(window_, windowX_, windowY_);
  glfwSetMouseButtonCallback(window_, onMouseButton);
  glfwSetCursorPosCallback(window_, onCursorPos);
  glfwSetScrollCallback(window_, onScroll);
  glfwSetWindowSizeCallback(window_, onWindowSize);

  glfwMakeContextCurrent(window_);
  if (glewInit() != GLEW_OK) return false;
  glfwSwapInterval(1);
  glEnable(GL_MULTISAMPLE);
  glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Pictures arrive with tightly packed rows; the default 4-byte row alignment would read past
  // the end of any RGB picture whose width is not a multiple of 4, and shear it.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

  needsShape_ = overlayNeedsShape(window_);
  open_ = true;
  return true;
}

void PreviewWindow::show(const unsigned char* data, int width, int height, int channels) {
  if (!enabled_) return;
  const bool sized = width > 0 && height > 0;
  // Only buffers whose size we know are read: 3 or 4 bytes a pixel, a real width and height.
  if (data != nullptr && (!sized || (channels != 3 && channels != 4))) return;
  if (sized) {
    textureWidth_ = width;
    textureHeight_ = height;
  }
  if (data == nullptr) {
    std::cout << "imgData is null!" << std::endl;
    return;
  }
  if (window_ == nullptr) return;

  const GLenum format = channels == 4 ? GL_RGBA : GL_RGB;
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, format,
               GL_UNSIGNED_BYTE, data);
  if (needsShape_) {
    mask_.scan(data, width, height, channels);
    maskChanged_ = true;
  }
  draw();
}

bool PreviewWindow::draw() {
  if (!enabled_ || window_ == nullptr || glfwWindowShouldClose(window_)) return false;
  if (aspectDiffers({textureWidth_, textureHeight_}, {windowWidth_, windowHeight_})) {
    resizeWindow({textureWidth_, textureHeight_});
  }
  if (needsShape_) fitShape();

  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glEnable(GL_TEXTURE_2D);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glBindTexture(GL_TEXTURE_2D, texture_);

  // Texture row 0 is the picture's first row; flipRows puts it at the top of the window.
  const float topT = flipRows_ ? 0.0f : 1.0f;
  const float bottomT = 1.0f - topT;
  glBegin(GL_QUADS);
  glTexCoord2f(0.0f, bottomT);
  glVertex3f(-1.0f, -1.0f, 0.5f);
  glTexCoord2f(1.0f, bottomT);
  glVertex3f(1.0f, -1.0f, 0.5f);
  glTexCoord2f(1.0f, topT);
  glVertex3f(1.0f, 1.0f, 0.5f);
  glTexCoord2f(0.0f, topT);
  glVertex3f(-1.0f, 1.0f, 0.5f);
  glEnd();
  glFlush();

  if (beforeSwap_ != nullptr) beforeSwap_(beforeSwapContext_);
  glfwSwapBuffers(window_);
  if (pollEvents_ || !kHostLoopServesWindow) glfwPollEvents();
  return true;
}

void PreviewWindow::close() {
  if (!enabled_) return;
  drop();
  open_ = false;
}

void PreviewWindow::drop() {
  if (window_ != nullptr) {
    glfwDestroyWindow(window_);
    glfwTerminate();
    window_ = nullptr;
  }
  texture_ = 0;  // it went with the context
  drag_ = DragTracker();
  needsShape_ = false;
  mask_ = OpaqueMask();
  maskChanged_ = false;
  shaped_ = false;
  shape_.clear();
}

void PreviewWindow::resizeWindow(WindowSize size) {
  windowWidth_ = size.width;
  windowHeight_ = size.height;
  glfwSetWindowSize(window_, size.width, size.height);
  // Windows reports the new size at once and X11 only with its next events; both draw the next
  // picture over the whole window this way.
  glViewport(0, 0, size.width, size.height);
}

void PreviewWindow::fitShape() {
  const WindowSize size{windowWidth_, windowHeight_};
  if (!maskChanged_ && size == shapedSize_) return;
  maskChanged_ = false;
  shapedSize_ = size;
  if (!mask_.cuts()) {
    if (shaped_) clearOverlayShape(window_);
    shaped_ = false;
    shape_.clear();
    return;
  }
  std::vector<MaskRect> rects = mask_.toWindow(size, flipRows_);
  if (shaped_ && rects == shape_) return;  // most frames: the same cut as before
  applyOverlayShape(window_, rects);
  shape_ = std::move(rects);
  shaped_ = true;
}

void PreviewWindow::onMouseButton(GLFWwindow* window, int button, int action, int /*mods*/) {
  PreviewWindow* self = ownerOf(window);
  if (self == nullptr || button != GLFW_MOUSE_BUTTON_LEFT) return;
  if (action == GLFW_PRESS) {
    self->drag_.pressLeft();
  } else if (action == GLFW_RELEASE) {
    self->drag_.releaseLeft();
  }
}

void PreviewWindow::onCursorPos(GLFWwindow* window, double x, double y) {
  PreviewWindow* self = ownerOf(window);
  if (self == nullptr || !self->drag_.dragging()) return;
  const float cursorX = static_cast<float>(x);
  const float cursorY = static_cast<float>(y);
  if (self->drag_.cursorMoved(cursorX, cursorY)) {
    glfwGetWindowPos(window, &self->windowX_, &self->windowY_);
    const WindowPos to =
        self->drag_.movedPosition({self->windowX_, self->windowY_}, cursorX, cursorY);
    self->windowX_ = to.x;
    self->windowY_ = to.y;
    glfwSetWindowPos(window, to.x, to.y);
  }
  glfwGetWindowPos(window, &self->windowX_, &self->windowY_);
}

void PreviewWindow::onScroll(GLFWwindow* window, double /*dx*/, double dy) {
  PreviewWindow* self = ownerOf(window);
  if (self == nullptr) return;
  self->resizeWindow(zoomedWindowSize(self->zoomStep_, dy,
                                      {self->windowWidth_, self->windowHeight_},
                                      {self->textureWidth_, self->textureHeight_}));
}

void PreviewWindow::onWindowSize(GLFWwindow* /*window*/, int width, int height) {
  glViewport(0, 0, width, height);
}

PreviewWindow::Geometry PreviewWindow::geometry() const {
  return {{windowWidth_, windowHeight_}, {windowX_, windowY_}, {textureWidth_, textureHeight_}};
}

void PreviewWindow::setBeforeSwapHook(BeforeSwapHook hook, void* context) {
  beforeSwap_ = hook;
  beforeSwapContext_ = context;
}

}  // namespace vistrel
