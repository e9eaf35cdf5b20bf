/*
 * Writes the cursor the X server shows now as one comparable string, over a connection opened and
 * closed within the call.
 */
#include "x_pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>

namespace e2e {

std::string PointerImage() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return {};
  std::string bytes;
  if (XFixesCursorImage* image = XFixesGetCursorImage(display)) {
    bytes = std::to_string(image->width) + "x" + std::to_string(image->height) + "@" +
            std::to_string(image->xhot) + "," + std::to_string(image->yhot) + ":";
    const size_t count = std::min<size_t>(size_t{image->width} * image->height, 256 * 256);
    // Pixels arrive one per long, so the mask keeps the 32 bits that carry colour.
    for (size_t i = 0; i < count; ++i) bytes += std::to_string(image->pixels[i] & 0xFFFFFFFF) + " ";
    XFree(image);
  }
  XCloseDisplay(display);
  return bytes;
}

}  // namespace e2e
