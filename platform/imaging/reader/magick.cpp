// The reader's kinds read through GraphicsMagick: PICT, SGI, X bitmaps,
// pixmaps and window dumps, the PBM family, PhotoCD, Windows metafiles,
// WordPerfect graphics, DICOM and Group 3 fax; and the EPS and PICT files
// it writes.
// The library is opened here, in the reader, never in the program.
#include "platform/imaging/reader/magick.h"

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "platform/imaging/result.h"
#include "platform/sys/lazy_library.h"

// GraphicsMagick's headers expect its own type names.
#include <magick/api.h>

namespace platform::imaging::reader {
namespace {

struct MagickApi {
  QUILLARY_LAZY_FUNCTION(InitializeMagick);
  QUILLARY_LAZY_FUNCTION(CloneImageInfo);
  QUILLARY_LAZY_FUNCTION(DestroyImageInfo);
  QUILLARY_LAZY_FUNCTION(GetExceptionInfo);
  QUILLARY_LAZY_FUNCTION(DestroyExceptionInfo);
  QUILLARY_LAZY_FUNCTION(BlobToImage);
  QUILLARY_LAZY_FUNCTION(ImageToBlob);
  QUILLARY_LAZY_FUNCTION(ConstituteImage);
  QUILLARY_LAZY_FUNCTION(AcquireImagePixels);
  QUILLARY_LAZY_FUNCTION(DestroyImage);
  QUILLARY_LAZY_FUNCTION(SetMagickResourceLimit);
  QUILLARY_LAZY_FUNCTION(MagickSetConfirmAccessHandler);
  QUILLARY_LAZY_FUNCTION(MagickFree);
};

// The library may read its own configuration and fonts; it may not run a
// program (its delegates), write a file or fetch anything.
MagickPassFail ConfirmAccess(const ConfirmAccessMode mode, const char* path, ExceptionInfo*) {
  if (mode != FileReadConfirmAccessMode || !path) return MagickFail;
  const std::string p = path;
  if (p.find("..") != std::string::npos) return MagickFail;
  return (p.rfind("/usr/", 0) == 0 || p.rfind("/etc/", 0) == 0) ? MagickPass : MagickFail;
}

// The library, ready and bounded to pictures of at most `maxWidth` x
// `maxHeight`; null when it is not installed.
const MagickApi* OpenMagick(std::int64_t maxWidth, std::int64_t maxHeight) {
  static platform::sys::CLazyLibrary library(QUILLARY_SONAME_GRAPHICSMAGICK);
  static MagickApi api;
  const bool ok =
      library.Bind(api.InitializeMagick, "InitializeMagick") &&
      library.Bind(api.CloneImageInfo, "CloneImageInfo") &&
      library.Bind(api.DestroyImageInfo, "DestroyImageInfo") &&
      library.Bind(api.GetExceptionInfo, "GetExceptionInfo") &&
      library.Bind(api.DestroyExceptionInfo, "DestroyExceptionInfo") &&
      library.Bind(api.BlobToImage, "BlobToImage") &&
      library.Bind(api.ImageToBlob, "ImageToBlob") &&
      library.Bind(api.ConstituteImage, "ConstituteImage") &&
      library.Bind(api.AcquireImagePixels, "AcquireImagePixels") &&
      library.Bind(api.DestroyImage, "DestroyImage") &&
      library.Bind(api.SetMagickResourceLimit, "SetMagickResourceLimit") &&
      library.Bind(api.MagickSetConfirmAccessHandler, "MagickSetConfirmAccessHandler") &&
      library.Bind(api.MagickFree, "MagickFree");
  if (!ok) return nullptr;
  api.InitializeMagick(nullptr);
  // The library turns the end of the processor time into an exit code of
  // its own: the signal ends the reader as it is, so that its caller sees
  // why.
  signal(SIGXCPU, SIG_DFL);
  api.MagickSetConfirmAccessHandler(&ConfirmAccess);
  api.SetMagickResourceLimit(PixelsResource, static_cast<magick_int64_t>(kMaxPixels));
  api.SetMagickResourceLimit(WidthResource, static_cast<magick_int64_t>(maxWidth));
  api.SetMagickResourceLimit(HeightResource, static_cast<magick_int64_t>(maxHeight));
  api.SetMagickResourceLimit(DiskResource, 0);
  api.SetMagickResourceLimit(ThreadsResource, 1);
  return &api;
}

// The library's name of each kind; the kind is always named, so the library
// never guesses a coder of its own from the bytes.
const char* CoderOf(Kind kind) {
  switch (kind) {
    case Kind::Pict:
    case Kind::Sgi:
    case Kind::Xpm:
    case Kind::Xbm:
    case Kind::Xwd:
    case Kind::Pnm:
    case Kind::PhotoCd:
    case Kind::Wmf:
    case Kind::Wpg:
    case Kind::Dicom:
    case Kind::Fax:
      return NameOf(kind);
    default:
      return nullptr;
  }
}

struct ImageInfoOwner {
  const MagickApi* api;
  ImageInfo* info;
  ~ImageInfoOwner() {
    if (info) api->DestroyImageInfo(info);
  }
};

struct ImageOwner {
  const MagickApi* api;
  Image* image;
  ~ImageOwner() {
    if (image) api->DestroyImage(image);
  }
};

struct ExceptionOwner {
  const MagickApi* api;
  ExceptionInfo exception;
  explicit ExceptionOwner(const MagickApi* a) : api(a) { api->GetExceptionInfo(&exception); }
  ~ExceptionOwner() { api->DestroyExceptionInfo(&exception); }
};

int DotsPerInch(double value, ResolutionType units) {
  if (value <= 0 || !std::isfinite(value)) return 0;
  if (units == PixelsPerCentimeterResolution) value *= 2.54;
  if (value > 100000) return 0;
  return static_cast<int>(value + 0.5);
}

std::uint8_t Channel(Quantum q, unsigned opacity) {
  // Composed over white by the pixel's transparency.
  const double value = static_cast<double>(q) * 255.0 / MaxRGB;
  const double alpha = static_cast<double>(opacity) / MaxRGB;
  return static_cast<std::uint8_t>(std::lround(value * (1 - alpha) + 255.0 * alpha));
}

// Whether the kind holds black and white only (its pixels are then read as
// bitmaps of one bit).
bool TwoColourKind(Kind kind, const std::uint8_t* data, std::size_t size) {
  return kind == Kind::Xbm || kind == Kind::Fax ||
         (kind == Kind::Pnm && size > 1 && (data[1] == '1' || data[1] == '4'));
}

bool SizeAllowed(std::int64_t w, std::int64_t h) {
  return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}

}  // namespace

void MagickDecode(const std::uint8_t* data, std::size_t size, Kind kind, std::int64_t width,
                  std::int64_t height, int fd) {
  Answer header;
  header.magic = kAnswerMagic;
  header.result = kErrFileCorrupt;
  auto answer = [&] { WriteAll(fd, &header, sizeof header); };
  const bool known = width > 0 && height > 0;
  const MagickApi* api = OpenMagick(known ? width : kMaxSide, known ? height : kMaxSide);
  const char* coder = CoderOf(kind);
  if (!api || !coder) {
    header.result = kErrFormatUnknown;
    return answer();
  }
  ImageInfoOwner info{api, api->CloneImageInfo(nullptr)};
  if (!info.info) return answer();
  std::snprintf(info.info->filename, sizeof info.info->filename, "%s:picture", coder);
  std::snprintf(info.info->magick, sizeof info.info->magick, "%s", coder);
  info.info->affirm = MagickTrue;
  ExceptionOwner exception(api);
  ImageOwner image{api, api->BlobToImage(info.info, data, size, &exception.exception)};
  if (!image.image) {
    if (exception.exception.severity == ResourceLimitError) header.result = kErrImageTooLarge;
    return answer();
  }
  Image* img = image.image;
  const std::int64_t w = static_cast<std::int64_t>(img->columns);
  const std::int64_t h = static_cast<std::int64_t>(img->rows);
  if (!SizeAllowed(w, h)) {
    header.result = kErrImageTooLarge;
    return answer();
  }
  if (known && (w != width || h != height)) return answer();
  header.width = static_cast<std::uint32_t>(w);
  header.height = static_cast<std::uint32_t>(h);
  header.xres = static_cast<std::uint32_t>(DotsPerInch(img->x_resolution, img->units));
  header.yres = static_cast<std::uint32_t>(DotsPerInch(img->y_resolution, img->units));
  std::vector<std::uint8_t> rgb;
  try {
    rgb.resize(static_cast<std::size_t>(w * h * 3));
  } catch (const std::bad_alloc&) {
    header.result = kErrNoMemory;
    return answer();
  }
  ExceptionOwner rowException(api);
  for (std::int64_t y = 0; y < h; ++y) {
    const PixelPacket* row = api->AcquireImagePixels(
        img, 0, static_cast<long>(y), static_cast<unsigned long>(w), 1, &rowException.exception);
    if (!row) return answer();
    std::uint8_t* out = rgb.data() + y * w * 3;
    for (std::int64_t x = 0; x < w; ++x) {
      const unsigned opacity = img->matte ? row[x].opacity : 0;
      const std::uint8_t r = Channel(row[x].red, opacity);
      const std::uint8_t g = Channel(row[x].green, opacity);
      const std::uint8_t b = Channel(row[x].blue, opacity);
      out[3 * x] = r;
      out[3 * x + 1] = g;
      out[3 * x + 2] = b;
    }
  }
  header.kind = static_cast<std::uint32_t>(
      KindOfPixels(rgb.data(), static_cast<std::size_t>(w * h), TwoColourKind(kind, data, size)));
  header.result = kOk;
  if (!WriteAll(fd, &header, sizeof header)) return;
  WriteAll(fd, rgb.data(), rgb.size());
}

void MagickEncode(Kind kind, const std::uint8_t* samples, int width, int height, int channels,
                  int xres, int yres, int fd) {
  if (kind != Kind::Eps && kind != Kind::Pict) return;
  const char* coder = NameOf(kind);
  const MagickApi* api = OpenMagick(width, height);
  if (!api) return;
  ExceptionOwner exception(api);
  ImageOwner image{api, api->ConstituteImage(
                            static_cast<unsigned long>(width), static_cast<unsigned long>(height),
                            channels == 1 ? "I" : "RGB", CharPixel, samples, &exception.exception)};
  ImageInfoOwner info{api, api->CloneImageInfo(nullptr)};
  if (!image.image || !info.info) return;
  image.image->x_resolution = xres > 0 ? xres : 72;
  image.image->y_resolution = yres > 0 ? yres : 72;
  image.image->units = PixelsPerInchResolution;
  std::snprintf(image.image->magick, sizeof image.image->magick, "%s", coder);
  std::snprintf(image.image->filename, sizeof image.image->filename, "%s:picture", coder);
  std::snprintf(info.info->magick, sizeof info.info->magick, "%s", coder);
  std::snprintf(info.info->filename, sizeof info.info->filename, "%s:picture", coder);
  size_t length = 0;
  void* blob = api->ImageToBlob(info.info, image.image, &length, &exception.exception);
  if (blob) {
    WriteAll(fd, blob, length);
    api->MagickFree(blob);
  }
}

}  // namespace platform::imaging::reader
