// Photoshop files through ImageMagick, in the reader program (reader.h),
// which has already bounded itself and knows the picture's size from its
// header. ImageMagick defines the same names as GraphicsMagick, which the
// reader opens for the other kinds: this file is the only one that sees
// ImageMagick's headers, and a run of the reader opens one of the two
// libraries only.
#include "platform/imaging/reader/psd.h"

#include <magick/MagickCore.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/imaging/result.h"
#include "platform/sys/lazy_library.h"

namespace platform::imaging::reader {
namespace {

struct MagickCoreApi {
  QUILLARY_LAZY_FUNCTION(MagickCoreGenesis);
  QUILLARY_LAZY_FUNCTION(AcquireImageInfo);
  QUILLARY_LAZY_FUNCTION(DestroyImageInfo);
  QUILLARY_LAZY_FUNCTION(AcquireExceptionInfo);
  QUILLARY_LAZY_FUNCTION(DestroyExceptionInfo);
  QUILLARY_LAZY_FUNCTION(BlobToImage);
  QUILLARY_LAZY_FUNCTION(ImageToBlob);
  QUILLARY_LAZY_FUNCTION(ConstituteImage);
  QUILLARY_LAZY_FUNCTION(ExportImagePixels);
  QUILLARY_LAZY_FUNCTION(TransformImageColorspace);
  QUILLARY_LAZY_FUNCTION(DestroyImageList);
  QUILLARY_LAZY_FUNCTION(SetMagickResourceLimit);
  QUILLARY_LAZY_FUNCTION(RelinquishMagickMemory);
  QUILLARY_LAZY_FUNCTION(SetMagickSecurityPolicy);
};

// The library may use its Photoshop coder only: no other coder, no
// delegate program, no module but that coder's, no file list ("@name").
// This is the library's whole policy with every version of it: the
// confinement keeps the system's settings (/etc/ImageMagick-6) from the
// reader, and the versions Debian 12 shipped first refuse a policy of the
// program's own once they have read the system's.
constexpr const char* kPolicy =
    "<policymap>"
    "<policy domain=\"coder\" rights=\"none\" pattern=\"*\"/>"
    "<policy domain=\"coder\" rights=\"read|write\" pattern=\"PSD\"/>"
    "<policy domain=\"module\" rights=\"none\" pattern=\"*\"/>"
    "<policy domain=\"module\" rights=\"read|write\" pattern=\"PSD\"/>"
    "<policy domain=\"delegate\" rights=\"none\" pattern=\"*\"/>"
    "<policy domain=\"filter\" rights=\"none\" pattern=\"*\"/>"
    "<policy domain=\"path\" rights=\"none\" pattern=\"@*\"/>"
    "</policymap>";

// The library, ready and bounded; null when it is not installed.
const MagickCoreApi* OpenMagickCore(std::int64_t maxWidth, std::int64_t maxHeight) {
  static platform::sys::CLazyLibrary library(QUILLARY_SONAME_MAGICKCORE_6);
  static MagickCoreApi api;
  // No configuration, coder or delegate path comes from the environment,
  // and nothing the library would start can be found.
  clearenv();
  const bool ok = library.Bind(api.MagickCoreGenesis, "MagickCoreGenesis") &&
                  library.Bind(api.AcquireImageInfo, "AcquireImageInfo") &&
                  library.Bind(api.DestroyImageInfo, "DestroyImageInfo") &&
                  library.Bind(api.AcquireExceptionInfo, "AcquireExceptionInfo") &&
                  library.Bind(api.DestroyExceptionInfo, "DestroyExceptionInfo") &&
                  library.Bind(api.BlobToImage, "BlobToImage") &&
                  library.Bind(api.ImageToBlob, "ImageToBlob") &&
                  library.Bind(api.ConstituteImage, "ConstituteImage") &&
                  library.Bind(api.ExportImagePixels, "ExportImagePixels") &&
                  library.Bind(api.TransformImageColorspace, "TransformImageColorspace") &&
                  library.Bind(api.DestroyImageList, "DestroyImageList") &&
                  library.Bind(api.SetMagickResourceLimit, "SetMagickResourceLimit") &&
                  library.Bind(api.RelinquishMagickMemory, "RelinquishMagickMemory") &&
                  library.Bind(api.SetMagickSecurityPolicy, "SetMagickSecurityPolicy");
  if (!ok) return nullptr;
  api.MagickCoreGenesis("quillary", MagickFalse);
  // Without the policy nothing is read.
  ExceptionInfo* exception = api.AcquireExceptionInfo();
  if (!exception) return nullptr;
  const bool policed = api.SetMagickSecurityPolicy(kPolicy, exception) != MagickFalse;
  api.DestroyExceptionInfo(exception);
  if (!policed) return nullptr;
  // The picture's own size, read from its header, bounds what the library
  // may decode; its pixels stay in memory (no disk cache) on one thread,
  // and a file yields at most its picture and its layers.
  api.SetMagickResourceLimit(WidthResource, static_cast<MagickSizeType>(maxWidth));
  api.SetMagickResourceLimit(HeightResource, static_cast<MagickSizeType>(maxHeight));
  api.SetMagickResourceLimit(AreaResource, static_cast<MagickSizeType>(kMaxPixels));
  api.SetMagickResourceLimit(DiskResource, 0);
  api.SetMagickResourceLimit(ThreadResource, 1);
  api.SetMagickResourceLimit(ListLengthResource, 4096);
  return &api;
}

struct Owned {
  const MagickCoreApi* api;
  ImageInfo* info = nullptr;
  ExceptionInfo* exception = nullptr;
  Image* image = nullptr;
  ~Owned() {
    if (image) api->DestroyImageList(image);
    if (info) api->DestroyImageInfo(info);
    if (exception) api->DestroyExceptionInfo(exception);
  }
};

// The coder is always named, so the library never picks one of its own
// from the bytes.
void NameCoder(ImageInfo* info) {
  std::snprintf(info->filename, sizeof info->filename, "PSD:picture");
  std::snprintf(info->magick, sizeof info->magick, "PSD");
  info->affirm = MagickTrue;
}

int DotsPerInch(double value, ResolutionType units) {
  if (value <= 0 || !std::isfinite(value)) return 0;
  if (units == PixelsPerCentimeterResolution) value *= 2.54;
  if (value > 100000) return 0;
  return static_cast<int>(value + 0.5);
}

}  // namespace

void PsdDecode(const std::uint8_t* data, std::size_t size, std::int64_t width, std::int64_t height,
               int fd) {
  Answer header;
  header.magic = kAnswerMagic;
  header.result = kErrFileCorrupt;
  auto answer = [&] { WriteAll(fd, &header, sizeof header); };
  const MagickCoreApi* api = OpenMagickCore(width, height);
  if (!api) {
    header.result = kErrFormatUnknown;
    return answer();
  }
  Owned owned{api};
  owned.info = api->AcquireImageInfo();
  owned.exception = api->AcquireExceptionInfo();
  if (!owned.info || !owned.exception) return answer();
  NameCoder(owned.info);
  // The merged picture only: the first scene.
  owned.info->scene = 0;
  owned.info->number_scenes = 1;
  owned.image = api->BlobToImage(owned.info, data, size, owned.exception);
  Image* img = owned.image;
  if (!img || static_cast<std::int64_t>(img->columns) != width ||
      static_cast<std::int64_t>(img->rows) != height) {
    return answer();
  }
  const bool bitmapMode = size > 25 && data[24] == 0 && data[25] == 0;
  const bool matte = img->matte != MagickFalse;
  if (!api->TransformImageColorspace(img, sRGBColorspace)) return answer();
  header.width = static_cast<std::uint32_t>(width);
  header.height = static_cast<std::uint32_t>(height);
  header.xres = static_cast<std::uint32_t>(DotsPerInch(img->x_resolution, img->units));
  header.yres = static_cast<std::uint32_t>(DotsPerInch(img->y_resolution, img->units));
  const int channels = matte ? 4 : 3;
  std::vector<std::uint8_t> samples, rgb;
  try {
    samples.resize(static_cast<std::size_t>(width * height * channels));
    rgb.resize(static_cast<std::size_t>(width * height * 3));
  } catch (const std::bad_alloc&) {
    header.result = kErrNoMemory;
    return answer();
  }
  if (!api->ExportImagePixels(img, 0, 0, static_cast<size_t>(width), static_cast<size_t>(height),
                              matte ? "RGBA" : "RGB", CharPixel, samples.data(), owned.exception))
    return answer();
  for (std::size_t i = 0, n = static_cast<std::size_t>(width * height); i < n; ++i) {
    const std::uint8_t* in = samples.data() + i * channels;
    // Composed over white by the pixel's transparency.
    const unsigned alpha = matte ? in[3] : 255;
    std::uint8_t* out = rgb.data() + i * 3;
    for (int k = 0; k < 3; ++k)
      out[k] = static_cast<std::uint8_t>((in[k] * alpha + 255 * (255 - alpha) + 127) / 255);
  }
  // Only the files of two colours are read as bitmaps of one bit.
  header.kind = static_cast<std::uint32_t>(
      KindOfPixels(rgb.data(), static_cast<std::size_t>(width * height), bitmapMode));
  header.result = kOk;
  if (!WriteAll(fd, &header, sizeof header)) return;
  WriteAll(fd, rgb.data(), rgb.size());
}

void PsdEncode(const std::uint8_t* samples, int width, int height, int channels, bool bilevel,
               int xres, int yres, int fd) {
  const MagickCoreApi* api = OpenMagickCore(width, height);
  if (!api) return;
  Owned owned{api};
  owned.info = api->AcquireImageInfo();
  owned.exception = api->AcquireExceptionInfo();
  if (!owned.info || !owned.exception) return;
  owned.image =
      api->ConstituteImage(static_cast<size_t>(width), static_cast<size_t>(height),
                           channels == 1 ? "I" : "RGB", CharPixel, samples, owned.exception);
  if (!owned.image) return;
  // Black and white is written as a bitmap of one bit.
  if (bilevel) owned.image->depth = 1;
  owned.image->x_resolution = xres > 0 ? xres : 72;
  owned.image->y_resolution = yres > 0 ? yres : 72;
  owned.image->units = PixelsPerInchResolution;
  std::snprintf(owned.image->magick, sizeof owned.image->magick, "PSD");
  std::snprintf(owned.image->filename, sizeof owned.image->filename, "PSD:picture");
  NameCoder(owned.info);
  size_t length = 0;
  void* blob = api->ImageToBlob(owned.info, owned.image, &length, owned.exception);
  if (!blob) return;
  WriteAll(fd, blob, length);
  api->RelinquishMagickMemory(blob);
}

}  // namespace platform::imaging::reader
