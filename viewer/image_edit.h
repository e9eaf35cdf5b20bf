// The picture work of the viewer's canvas and preview: the visible part of
// a page drawn at a zoom, and the editing operations on the working image.
#pragma once

#include <wx/image.h>

#include <cstdint>

#include "docfiles/imaging_ctrl.h"
#include "platform/imaging/image.h"

// The part of `image` seen through a `width` x `height` window scrolled to
// (`scrollX`, `scrollY`) at `zoom`, as a 24-bit image. A 1-bit page with
// `grey` is reduced to shades of grey; with `pickOnly` no page is smoothed.
// Returns 0, or -1 when there is nothing to show.
int RenderViewport(platform::imaging::CImage& image, double zoom, int scrollX, int scrollY,
                   int width, int height, bool grey, platform::imaging::CImage& out,
                   bool pickOnly = false);
// A 24-bit image into a toolkit image of the same size.
void ViewportToWx(platform::imaging::CImage& view, wxImage& out);

// Each answers true when the image changed.
bool RotateImage(CLead& control, int hundredths);  // clockwise
bool TrimToRect(CLead& control, int left, int top, int width, int height);
bool ResizeImage(CLead& control, int width, int height, bool smooth);
bool DeskewImage(CLead& control);
bool RemoveNoise(CLead& control);  // 1-bit pages: specks of up to 2 x 2 pixels
bool ToBlackAndWhite(CLead& control);
bool ToGreyscale(CLead& control);
// Red-eye correction of one pixel: red becomes green when the pixel is
// clearly red. 8 bits per channel, and the 5-5-5 form of 16-bit pixels
// (bit 15 kept).
void CorrectRedEyePixel(int& r, int& g, int& b);
std::uint16_t CorrectRedEyePixel555(std::uint16_t pixel);
// Red-eye correction of a rectangle of a colour image.
bool CorrectRedEye(CLead& control, int left, int top, int width, int height);
// The control's selection region (or the whole image) to the clipboard.
bool CopyRegionToClipboard(CLead& control);
