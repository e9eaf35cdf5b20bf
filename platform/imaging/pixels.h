// Rectangles of pixels: a part of an image taken out and put back, the part
// of a page seen through a zoomed window, rows of RGB bytes for the toolkit
// and per-pixel colour work. Each returns a Result code and leaves the image
// unchanged on failure.
#pragma once

#include <cstdint>

#include "platform/imaging/image.h"

namespace platform::imaging {

// A new image holding the rectangle of `img` clipped to the image: the same
// bits, palette and resolution.
int CopyRect(CImage& img, int left, int top, int width, int height, CImage& out);

// Writes `part` into `img` with its top-left corner at (left, top); what
// falls outside `img` is dropped. Both must hold the same bits per pixel:
// the pixels are copied as they are (palette indices stay indices).
int PasteRect(CImage& img, int left, int top, CImage& part);

// The part of `image` seen through a `width` x `height` window scrolled to
// (`scrollX`, `scrollY`) at `zoom`, as a 24-bit image in `out`. Where the
// page does not reach, the window is white; a window scrolled wholly past
// the page is kErrInvalidParameter. A 1-bit page with `grey` reduced
// below full size turns to shades of grey; colour pages are area-averaged
// when reduced; everything else picks pixels. `out` is reused when it has
// the window's size already, so that repaints allocate nothing. With
// `pickOnly` every page is shown by picking pixels, whatever the zoom (the
// quick picture shown while a view moves, and views that do not smooth).
int RenderView(CImage& image, double zoom, int scrollX, int scrollY, int width, int height,
               bool grey, CImage& out, bool pickOnly = false);

// The top-left `width` x `height` pixels of `img` (clipped to it) as RGB
// bytes, rows `stride` bytes apart, palette indices looked up.
int CopyToRgb(CImage& img, std::uint8_t* rgb, int width, int height, int stride);

// Calls `change` with the 8-bit red, green and blue of each pixel inside the
// rectangle (clipped to the image) and keeps what it leaves. Images of 16
// bits per pixel and more only; a palette image answers kErrNotSupported.
using RgbChange = void (*)(int& r, int& g, int& b);
int ChangeColoursInRect(CImage& img, int left, int top, int width, int height, RgbChange change);

}  // namespace platform::imaging
