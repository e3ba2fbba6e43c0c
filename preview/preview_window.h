// The library's own preview window: borderless, always on top, black pixels see-through.
#pragma once

#include <vector>

#include "preview/overlay_mask.h"
#include "preview/preview_geometry.h"

struct GLFWwindow;

namespace vistrel {

// One instance per library; every operation belongs to the thread that created the window.
class PreviewWindow {
 public:
  void enable();
  bool create(const char* title, int width, int height, int posX, int posY, int flipMode,
              bool pollEvents);
  void show(const unsigned char* data, int width, int height, int channels);
  bool draw();
  void close();
  bool isOpen() const;

  // Window callbacks installed by create. Each finds its PreviewWindow through the window's user
  // pointer, so they can also be called directly with the window create made.
  static void onMouseButton(GLFWwindow* window, int button, int action, int mods);
  static void onCursorPos(GLFWwindow* window, double x, double y);
  static void onScroll(GLFWwindow* window, double dx, double dy);
  static void onWindowSize(GLFWwindow* window, int width, int height);

  // For tests: the window (null while there is none), the sizes in use, and a hook that runs
  // after a picture is drawn and before it is swapped, while the back buffer still holds it.
  struct Geometry {
    WindowSize window;
    WindowPos position;
    WindowSize image;
  };
  GLFWwindow* nativeWindow() const { return window_; }
  Geometry geometry() const;
  using BeforeSwapHook = void (*)(void* context);
  void setBeforeSwapHook(BeforeSwapHook hook, void* context);

 private:
  void drop();
  void resizeWindow(WindowSize size);
  void fitShape();

  bool enabled_ = false;
  bool open_ = false;
  GLFWwindow* window_ = nullptr;
  unsigned int texture_ = 0;
  int windowWidth_ = 640;
  int windowHeight_ = 360;
  int windowX_ = 320;
  int windowY_ = 180;
  int textureWidth_ = 1920;
  int textureHeight_ = 1080;
  bool flipRows_ = true;
  bool pollEvents_ = false;
  float zoomStep_ = 10.0f;
  DragTracker drag_;

  // Where the system has no colour key, the window is cut to the picture's non-black parts.
  bool needsShape_ = false;
  OpaqueMask mask_;
  bool maskChanged_ = false;
  bool shaped_ = false;
  WindowSize shapedSize_{0, 0};
  std::vector<MaskRect> shape_;

  BeforeSwapHook beforeSwap_ = nullptr;
  void* beforeSwapContext_ = nullptr;
};

}  // namespace vistrel
