// The outside formats' glue: pictures of the media service as the imaging
// engine's images and files, and the installation of the converters.
#pragma once

#include <string>

#include "platform/imaging/image.h"
#include "platform/media/media.h"

namespace docfiles::detail {

// A 24-bit image of the picture; empty when the picture is.
platform::imaging::CImage ImageFromRgb(const platform::media::RgbImage& picture);

// Saves a picture at 24 bits as `format` (an image file format code) to a
// POSIX path; true when written.
bool SaveRgb(const platform::media::RgbImage& picture, const std::string& posixPath, int format,
             int dpi = 96);

// The format code for a file name's extension (".bmp", ".tif", ".png", ".jpg"), BMP otherwise.
int FormatForName(const std::string& path);

}  // namespace docfiles::detail

// Fills the outside-format entries the import and the thumbnails call
// (TheOutsideFormats) with the converters of this folder. The program calls
// it once at start-up; each converter checks its component when it runs.
void InstallOutsideFormats();
