// The burn-in of stored annotations for printing and PDF conversion: both
// draw a page's annotations into its pixels with the same drawing the
// thumbnails and the viewer's preview use.
#pragma once

#include <string>
#include <vector>

#include "platform/imaging/image.h"
#include "store/desktop_db.h"

// Draws the items into the image (its own coordinates); false when the image
// is empty.
bool BurnAnnotationsIntoImage(platform::imaging::CImage& image,
                              const std::vector<AnnotationItem>& items);

// Loads the image file at `imagePath` (Windows path), draws the items into
// it and writes it as a 24-bit BMP at `outPath`; false on failure.
bool BurnAnnotationsIntoFile(const char* imagePath, const std::vector<AnnotationItem>& items,
                             const char* outPath);

// Sets the two burners the print and conversion code call.
void InstallAnnotationBurners();
