/*
 * Draws stored annotations into page pixels, either in a loaded image or from one file to another.
 * The file version loads the page, calls the image version and saves the result, and both are
 * handed to the printing and conversion code as callbacks.
 */
#include "quillary/annotation_services.h"

#include <utility>

#include "docfiles/annotation_burn.h"
#include "docfiles/lead_ctrl.h"
#include "output/pdf_convert.h"
#include "output/print_pages.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/format.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"

namespace img = platform::imaging;

bool BurnAnnotationsIntoImage(img::CImage& image, const std::vector<AnnotationItem>& items) {
  if (image.Empty()) return false;
  // The annotations keep their colours on black-and-white and grey pages,
  // as the thumbnails show them.
  if (image.Bits() < 24 && img::ConvertDepth(image, 24) != 0) return false;
  CLead lead;
  // The pixels move into the engine for drawing and move back below; a return added in between
  // would leave the caller's image without them.
  lead.Engine().PutImage(std::move(image));
  lead.ImageChanged();
  for (const AnnotationItem& item : items) DrawAnnotationOnImage(lead, item, 1.0f);
  image = std::move(lead.Engine().Image());
  return true;
}

bool BurnAnnotationsIntoFile(const char* imagePath, const std::vector<AnnotationItem>& items,
                             const char* outPath) {
  std::string source, target;
  if (!imagePath || !outPath || !platform::fs::ToPosixPath(imagePath, source) ||
      !platform::fs::ToPosixPath(outPath, target))
    return false;
  img::CImage image;
  // The imaging calls report success as 0. Saving comes last, so a failed load or drawing writes
  // no output.
  if (img::LoadFile(source, 0, 0, image) != 0) return false;
  if (!BurnAnnotationsIntoImage(image, items)) return false;
  return img::SaveFile(target, image, img::kFormatBmp, 24, 0, 0) == 0;
}

void InstallAnnotationBurners() {
  SetImageAnnotationBurner(&BurnAnnotationsIntoImage);
  SetAnnotationBurner(&BurnAnnotationsIntoFile);
}
