/*
 * Connects the converters to the `TheOutsideFormats` table that the import and the thumbnails
 * call, and holds the picture helpers they share. A video frame arrives as padded BGR rows, is
 * repacked into an `RgbImage`, and goes through `SaveRgb` in the format chosen from the target's
 * name. PDF pages take a detour through a temporary folder, since their converter writes numbered
 * files. `printToImage` isn't set here.
 */
#include "docfiles/outside_media.h"

#include <algorithm>

#include "docfiles/html_render.h"
#include "docfiles/outside_formats.h"
#include "docfiles/pdf_pages.h"
#include "docfiles/text_extract.h"
#include "docfiles/video.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/format.h"
#include "platform/imaging/io.h"
#include "platform/imaging/scan_cleanup.h"

namespace docfiles::detail {

// Rows are read from `rgb` without padding, three bytes a pixel, as the frame grabber below fills
// them.
platform::imaging::CImage ImageFromRgb(const platform::media::RgbImage& picture) {
  return platform::imaging::ImageFromRgb(picture.width, picture.height, picture.rgb.data());
}

bool SaveRgb(const platform::media::RgbImage& picture, const std::string& posixPath, int format,
             int dpi) {
  // An empty picture ends here as false, before a file is touched; `SaveFile` reports success as
  // 0.
  platform::imaging::CImage image = ImageFromRgb(picture);
  if (image.Empty()) return false;
  image.SetResolution(dpi, dpi);
  return platform::imaging::SaveFile(posixPath, image, format, 24, 0, 0) == 0;
}

int FormatForName(const std::string& path) {
  std::size_t dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  // Lower-casing makes ".TIF" match "tif"; the unsigned parameter keeps bytes above 127 from
  // reaching `tolower` as negative values.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  using namespace platform::imaging;
  if (ext == "tif" || ext == "tiff") return kFormatTiffLzw;
  if (ext == "png") return kFormatPng;
  if (ext == "jpg" || ext == "jpeg") return kFormatJpeg;
  return kFormatBmp;
}

}  // namespace docfiles::detail

void InstallOutsideFormats() {
  OutsideFormats& formats = TheOutsideFormats();
  formats.extractDocumentText = [](const std::string& path, std::string& text) {
    return ExtractDocumentTextToString(path.c_str(), text);
  };
  formats.renderPdfPage = [](const std::string& pdfPath, int page, const std::string& imagePath) {
    // The pages are rendered into a folder of their own, then the wanted one
    // takes the caller's name.
    const std::string folder = platform::fs::MakeTempWorkFolder("quillary-pdf-");
    if (folder.empty()) return false;
    std::string folderWin, imagePosix;
    // The page number serves as the converter's page limit: for page 3 it writes 1.tif, 2.tif and
    // 3.tif, and only 3.tif is copied out. Page must be at least 1, because -1 would mean all
    // pages to the converter.
    bool ok = platform::fs::ToWindowsPath(folder, folderWin) &&
              platform::fs::ToPosixPath(imagePath, imagePosix) && page >= 1 &&
              ConvertPdfToTiffPages(pdfPath.c_str(), folderWin.c_str(), page, 200);
    if (ok) {
      ok = platform::fs::CopyPosixFileOver(folder + "/" + std::to_string(page) + ".tif",
                                           imagePosix);
    }
    // Reached after success and failure alike, so the temporary pages never outlive the call.
    platform::fs::RemovePosixTree(folder);
    return ok;
  };
  formats.grabVideoFrame = [](const std::string& videoPath, int milliseconds,
                              const std::string& imagePath, int& aspectX, int& aspectY) {
    CVideoFrameGrabber grabber;
    if (!grabber.Open(videoPath.c_str())) return false;
    // A short video gives its first frame: the wanted time may lie past it.
    if (grabber.DurationMs() * 9 / 10 < milliseconds) milliseconds = 0;
    const BYTE* bits = grabber.GrabFrame(milliseconds);
    std::string imagePosix;
    if (!bits || !platform::fs::ToPosixPath(imagePath, imagePosix)) return false;
    const VideoFrameHeader& h = grabber.Header();
    platform::media::RgbImage picture;
    picture.width = h.biWidth;
    picture.height = h.biHeight;
    picture.rgb.resize(static_cast<std::size_t>(h.biWidth) * 3 * h.biHeight);
    // Source rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes of pixels
    // and a stride of 16.
    const int stride = (h.biWidth * 3 + 3) & ~3;
    for (int y = 0; y < h.biHeight; ++y) {
      // Source rows run from bottom to top, so with height 100 the output's row 0 comes from
      // source row 99.
      const BYTE* src = bits + static_cast<std::size_t>(h.biHeight - 1 - y) * stride;
      std::uint8_t* dst = &picture.rgb[static_cast<std::size_t>(y) * h.biWidth * 3];
      for (int x = 0; x < h.biWidth; ++x) {
        dst[x * 3 + 0] = src[x * 3 + 2];
        dst[x * 3 + 1] = src[x * 3 + 1];
        dst[x * 3 + 2] = src[x * 3 + 0];
      }
    }
    aspectX = grabber.AspectX();
    aspectY = grabber.AspectY();
    return docfiles::detail::SaveRgb(picture, imagePosix,
                                     docfiles::detail::FormatForName(imagePosix));
  };
  formats.renderWebPage = [](const std::string& path, const std::string& imagePath) {
    return RenderWebPageToFile(path.c_str(), imagePath.c_str());
  };
}
