// Annotations drawn for good into the pixels of a page image: printing,
// conversion, thumbnails and the viewer's preview show a page this way.
#pragma once

#include "docfiles/lead_ctrl.h"
#include "platform/imaging/canvas.h"
#include "store/desktop_db.h"

// The resolution standing in for the screen's when a font size is turned
// into pixels; the same value serves the height and the point font.
constexpr int kAnnotationScreenDpi = 96;

// The height, in tenths of a point on the target image, of an annotation's
// text drawn into an image of `imageDpi` at `scale` (truncated).
int AnnotationFontTenths(LONG fontSize, int imageDpi, float scale);

// Draws one annotation into the rectangle `r` of a canvas, its text in a
// point font of `tenths` tenths on a device of the stand-in screen resolution.
// The viewer draws its live annotations on screen the same way.
void DrawAnnotationInRect(platform::imaging::CImageCanvas& canvas, const AnnotationItem& item,
                          const platform::imaging::CanvasRect& r, int tenths);

// Draws one annotation into the image the control holds, its coordinates
// multiplied by `scale`. 1 when drawn, 0 when the scaled rectangle is empty
// (or the control holds no image).
int DrawAnnotationOnImage(CLead& control, const AnnotationItem& item, float scale);

// Reads the annotation lines of `itemNo` from `db` and draws each into the
// control's image at `scale`, in the stored order. The number drawn.
int BurnStoredAnnotations(CLead& control, CDesktopDb& db, LONG itemNo, float scale);
