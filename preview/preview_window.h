// The library's own preview window: borderless, always on top, black pixels see-through.
#pragma once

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
};
