// The preview's system-specific looks: a tool window without a taskbar entry whose pure-black
// pixels are see-through and let clicks pass. One body per window system, chosen by the build.
#pragma once

#include <vector>

#include "preview/overlay_mask.h"

struct GLFWwindow;

namespace vistrel {

// Gives our own window the tool-window style. On Windows it also sets the layered colour key
// black, which makes black pixels see-through by itself; X11 has no colour key (see below).
void applyOverlayStyle(GLFWwindow* window);

// True when black must be cut out of the window by its shape, as on X11 with the Shape extension;
// false where the system's colour key does it (Windows) or where nothing can (no Shape extension).
bool overlayNeedsShape(GLFWwindow* window);

// Limits the visible and clickable window to these rectangles (window coordinates).
void applyOverlayShape(GLFWwindow* window, const std::vector<MaskRect>& rects);

// Makes the whole window visible and clickable again.
void clearOverlayShape(GLFWwindow* window);

}  // namespace vistrel
