// Shared pieces of the preview tests that need an X server: test pictures and a read-back of
// what the window drew.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include "preview/preview_window.h"

namespace vistrel {

struct Rgb {
  int r, g, b;
};

inline bool near(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

inline std::string describe(const Rgb& c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

// A tightly packed top-down picture with a different colour in each quarter.
struct QuarterPicture {
  int width;
  int height;
  int channels;
  std::vector<unsigned char> bytes;

  QuarterPicture(int w, int h, int c, Rgb topLeft, Rgb topRight, Rgb bottomLeft, Rgb bottomRight)
      : width(w), height(h), channels(c), bytes(static_cast<size_t>(w) * h * c) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const Rgb& colour =
            y < h / 2 ? (x < w / 2 ? topLeft : topRight) : (x < w / 2 ? bottomLeft : bottomRight);
        unsigned char* p = &bytes[(static_cast<size_t>(y) * w + x) * c];
        p[0] = static_cast<unsigned char>(colour.r);
        p[1] = static_cast<unsigned char>(colour.g);
        p[2] = static_cast<unsigned char>(colour.b);
        if (c == 4) p[3] = 255;
      }
    }
  }
  void showIn(PreviewWindow& preview) const { preview.show(bytes.data(), width, height, channels); }
};

// Reads the back buffer after each draw, before the swap: exactly what the window got.
class BackBufferReader {
 public:
  explicit BackBufferReader(PreviewWindow& preview) { preview.setBeforeSwapHook(&grab, this); }

  int width() const { return width_; }
  int height() const { return height_; }
  int frames() const { return frames_; }
  // Pixel at window coordinates (x to the right, y downwards from the top-left).
  Rgb at(int x, int y) const {
    const int row = height_ - 1 - y;  // OpenGL rows run bottom-up
    const unsigned char* p = &pixels_[(static_cast<size_t>(row) * width_ + x) * 3];
    return {p[0], p[1], p[2]};
  }

 private:
  static void grab(void* context) {
    auto* self = static_cast<BackBufferReader*>(context);
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    self->width_ = viewport[2];
    self->height_ = viewport[3];
    self->pixels_.assign(static_cast<size_t>(self->width_) * self->height_ * 3, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, self->width_, self->height_, GL_RGB, GL_UNSIGNED_BYTE, self->pixels_.data());
    ++self->frames_;
  }

  int width_ = 0;
  int height_ = 0;
  int frames_ = 0;
  std::vector<unsigned char> pixels_;
};

// An enabled preview, closed again at the end of each test.
class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override { preview_.enable(); }
  void TearDown() override { preview_.close(); }

  // Creates the window; flipMode 1 shows top-down pictures upright.
  void open(int width, int height, int flipMode = 1, int x = 0, int y = 0) {
    ASSERT_TRUE(preview_.create("vistrel preview test", width, height, x, y, flipMode, true))
        << "no window: is an X server with OpenGL running (scripts/with-xvfb.sh)?";
  }

  PreviewWindow preview_;
};

}  // namespace vistrel
