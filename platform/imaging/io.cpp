/*
 * Loads, describes and saves image files by choosing a codec and handling the file around it.
 * Reading takes the whole file into memory, recognises its container from the bytes and hands them
 * to that format's reader; a load then converts to the depth asked for. Saving works on a copy
 * brought to the right depth, encodes it in memory and only then writes a temporary file that is
 * renamed over the target. Results go back as codes, with the caller's output left alone until the
 * work has succeeded; a failed allocation is returned as kErrNoMemory.
 */
#include "platform/imaging/io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "platform/fs/file_handle.h"
#include "platform/fs/replace.h"
#include "platform/imaging/codecs.h"
#include "platform/imaging/process.h"
#include "platform/imaging/result.h"

namespace platform::imaging {
namespace {

using detail::Container;
using detail::CProgress;
using detail::Span;

}  // namespace

bool IsTiffCode(int format) {
  switch (format) {
    case kFormatTiff:
    case kFormatTiffJpeg:
    case kFormatTiffLzw:
    case kFormatTiffJpeg411:
    case kFormatTiffJpeg422:
    case kFormatTiffCcitt:
    case kFormatTiffG3:
    case kFormatTiffG32d:
    case kFormatTiffG4:
    case kFormatTiffCmyk:
    case kFormatTiffLzwCmyk:
    case kFormatTiffPackBits:
    case kFormatTiffPackBitsCmyk:
    case kFormatTiffYcc:
    case kFormatTiffLzwYcc:
    case kFormatTiffPackBitsYcc:
    case kFormatExifTiff:
    case kFormatExifTiffYcc:
      return true;
    default:
      return false;
  }
}

namespace {

bool IsJpegCode(int format) {
  return format == kFormatJpeg || format == kFormatJpeg411 || format == kFormatJpeg422 ||
         format == kFormatExifJpeg || format == kFormatExifJpeg411;
}

bool IsTiffJpegCode(int format) {
  return format == kFormatTiffJpeg || format == kFormatTiffJpeg411 || format == kFormatTiffJpeg422;
}

// The whole file in `out`. Out is a vector or FileBytes: the latter is not
// zeroed before the read and can be kept by the image without a copy.
void Allocate(std::vector<std::uint8_t>& out, std::size_t size) { out.resize(size); }
void Allocate(FileBytes& out, std::size_t size) {
  if (!out.Allocate(size)) throw std::bad_alloc();
}
void Truncate(std::vector<std::uint8_t>& out, std::size_t size) { out.resize(size); }
void Truncate(FileBytes& out, std::size_t size) { out.Truncate(size); }

// Sizes the buffer from fstat, then reads until it is full or the file ends. Bytes added to the
// file after the fstat are not read.
template <class Buffer>
int ReadAll(const std::string& path, Buffer& out) {
  // Only a regular file is read: a pipe's opening would wait for a writer.
  int fd = platform::fs::OpenRegularForReading(path);
  if (fd < 0) {
    // Kept before stat can overwrite it. A directory is reported as a file not found.
    const int e = errno;
    struct stat entry;
    return stat(path.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode) ? kErrFileNotFound
                                                                     : ResultFromErrno(e);
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return ResultFromErrno(e);
  }
  try {
    Allocate(out, static_cast<std::size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    ::close(fd);
    return kErrNoMemory;
  }
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    // A signal interrupted the read before any data came, so it is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return kErrFileRead;
    }
    // The file ended before the size fstat gave; Truncate then drops the unread tail.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  Truncate(out, done);
  ::close(fd);
  return kOk;
}

// Fills a local FileInfo and copies it out at the end, so info is unchanged on failure. An empty
// file counts as corrupt, as in Decode.
int InfoOf(Span s, int page, FileInfo& info) {
  if (s.size == 0) return kErrFileCorrupt;
  FileInfo fi;
  int rc;
  const Container c = detail::Sniff(s);
  switch (c) {
    case Container::Tiff:
      rc = detail::TiffInfo(s, page, fi);
      break;
    case Container::Jpeg:
      rc = detail::JpegInfo(s, fi);
      break;
    case Container::Png:
      rc = detail::PngInfo(s, fi);
      break;
    case Container::Gif:
      rc = detail::GifInfo(s, page, fi);
      break;
    case Container::Bmp:
      rc = detail::BmpInfo(s, fi);
      break;
    case Container::Pcx:
    case Container::Dcx:
      rc = detail::PcxInfo(s, page, fi);
      break;
    case Container::Tga:
      rc = detail::TgaInfo(s, fi);
      break;
    case Container::SunRaster:
      rc = detail::RasInfo(s, fi);
      break;
    case Container::MacPaint:
    case Container::Gem:
    case Container::MsPaint:
      rc = detail::PaintInfo(s, c, fi);
      break;
    case Container::Fax:
      rc = detail::FaxInfo(s, fi);
      break;
    case Container::Unknown:
    case Container::Cmp:
      return kErrFormatUnknown;
    default:
      rc = detail::OutsideInfo(s, c, page, fi);
      break;
  }
  // Single-picture formats have one page; asking past it still reports the file.
  if (rc == kOk && fi.pageCount == 0) fi.pageCount = 1;
  if (rc == kErrBadPage) rc = kOk;
  if (rc != kOk) return rc;
  fi.fileSize = static_cast<std::int64_t>(s.size);
  info = fi;
  return kOk;
}

int Decode(Span s, int page, CProgress& progress, CImage& out) {
  if (s.size == 0) return kErrFileCorrupt;
  Container c = detail::Sniff(s);
  // The check sits here because the single-picture decoders take no page number and could not
  // refuse page 2 themselves. Pages 0 and 1 both mean their only picture.
  bool multiPage =
      c == Container::Tiff || c == Container::Gif || c == Container::Pcx || c == Container::Dcx;
  if (!multiPage && page > 1) return kErrBadPage;
  switch (c) {
    case Container::Tiff:
      return detail::TiffDecode(s, page, progress, out);
    case Container::Jpeg:
      return detail::JpegDecode(s, progress, out);
    case Container::Png:
      return detail::PngDecode(s, progress, out);
    case Container::Gif:
      return detail::GifDecode(s, page, progress, out);
    case Container::Bmp:
      return detail::BmpDecode(s, progress, out);
    case Container::Pcx:
    case Container::Dcx:
      return detail::PcxDecode(s, page, progress, out);
    case Container::Tga:
      return detail::TgaDecode(s, progress, out);
    case Container::SunRaster:
      return detail::RasDecode(s, progress, out);
    case Container::MacPaint:
    case Container::Gem:
    case Container::MsPaint:
      return detail::PaintDecode(s, c, progress, out);
    case Container::Fax:
      return detail::FaxDecode(s, progress, out);
    case Container::Unknown:
    case Container::Cmp:
      return kErrFormatUnknown;
    default:
      return detail::OutsideDecode(s, c, progress, out);
  }
}

// The shared end of LoadFile and LoadMemory. A bits of 0 keeps the depth the file has; otherwise
// the image is converted with an optimised palette. out is assigned last, so a failed load leaves
// the caller's image as it was.
int LoadSpan(Span s, int bits, int page, CImage& out, const ProgressFn* progressFn) {
  try {
    CProgress progress(progressFn);
    CImage img;
    int rc = Decode(s, page, progress, img);
    if (rc != kOk) return rc;
    if (bits != 0 && bits != img.Bits()) {
      // Kept aside so the conversion cannot change the resolution read from the file.
      int xr = img.XResolution(), yr = img.YResolution();
      rc = ConvertDepth(img, bits, kPaletteOptimized);
      if (rc != kOk) return rc;
      img.SetResolution(xr, yr);
    }
    out = std::move(img);
    return kOk;
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
}

// Brings a copy of the image to the depth the save asks for.
int PrepareForSave(const CImage& img, int format, int bits, CImage& work) {
  work = img;
  if (work.Empty()) return img.Empty() ? kErrNoImage : kErrNoMemory;
  bool jpegLike = IsJpegCode(format) || IsTiffJpegCode(format);
  // 0 asks for greyscale, and so does 8 for the JPEG kinds, as JPEG has no palette. An 8-bit image
  // with a colour palette saved at 8 bits thus keeps it as PNG, but becomes grey as JPEG.
  if (bits == 0 || (bits == 8 && jpegLike)) {
    if (!(work.Bits() == 8 && work.IsGreyscale())) return ToGreyscale(work);
    return kOk;
  }
  if (bits == work.Bits()) return kOk;
  return ConvertDepth(work, bits, kPaletteOptimized);
}

// Builds the whole file in out. existingTiff, when not null, holds the file that a page is added
// to and matters to the TIFF encoder alone. The codes handled here must match CanWriteFormat: one
// missing there is refused before it gets this far.
int Encode(const CImage& img, int format, int quality, CProgress& progress,
           const std::vector<std::uint8_t>* existingTiff, std::vector<std::uint8_t>& out) {
  if (IsTiffCode(format))
    return detail::TiffEncode(img, format, quality, progress, existingTiff, out);
  if (IsJpegCode(format)) return detail::JpegEncode(img, format, quality, progress, out);
  switch (format) {
    case kFormatPng:
      return detail::PngEncode(img, progress, out);
    case kFormatGif:
      return detail::GifEncode(img, progress, out);
    case kFormatBmp:
    case kFormatOs2Bmp:
    case kFormatOs2Bmp2:
    case kFormatBmpRle:
      return detail::BmpEncode(img, format, progress, out);
    case kFormatPcx:
      return detail::PcxEncode(img, progress, out);
    case kFormatTga:
      return detail::TgaEncode(img, progress, out);
    case kFormatSunRaster:
      return detail::RasEncode(img, progress, out);
    case kFormatEps:
    case kFormatEpsTiff:
    case kFormatEpsWmf:
    case kFormatPsd:
    case kFormatPict:
      return detail::OutsideEncode(img, format, progress, out);
    case kFormatMacPaint:
    case kFormatGem:
    case kFormatMsPaint:
      return detail::PaintEncode(img, format, progress, out);
    case kFormatCals:
    case kFormatFaxG3:
    case kFormatFaxG32d:
    case kFormatFaxG4:
      return detail::FaxEncode(img, format, progress, out);
    case kFormatWmf:
      return detail::WmfEncode(img, progress, out);
    case kFormatWordPerfect:
      return detail::WpgEncode(img, progress, out);
    default:
      return kErrFormatNotWritable;
  }
}

// Writes `data` to a new file beside `path` and renames it over `path`, so a
// failed or cancelled save never leaves a partial file.
int WriteWhole(const std::string& path, const std::vector<std::uint8_t>& data) {
  // "dir/a.bmp" splits into "dir" and "a.bmp", "/a.bmp" into "/" and "a.bmp"; a bare name lies in
  // the current directory.
  std::string dir = ".", name = path;
  std::size_t slash = path.rfind('/');
  if (slash != std::string::npos) {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
  struct stat dst;
  if (stat(dir.c_str(), &dst) != 0) return ResultFromErrno(errno);
  if (!S_ISDIR(dst.st_mode)) return kErrFileNotFound;
  struct stat old;
  bool replacing = stat(path.c_str(), &old) == 0;
  if (replacing && S_ISDIR(old.st_mode)) return kErrAccessDenied;
  // A rename needs write permission on the directory only, so without this test a read-only file
  // would be replaced.
  if (replacing && access(path.c_str(), W_OK) != 0) return ResultFromErrno(errno);
  // The temporary name adds 8 bytes to the file's own; a name near the
  // file system's limit is shortened there, at a whole UTF-8 character.
  std::string stem = name;
  // The 8 are two dots and the six X's, leaving 247 bytes. If byte 247 is the middle of a
  // character, keep moves back to that character's first byte, so the character is cut off whole.
  constexpr std::size_t kNameMax = 255, kAdded = 8;
  if (stem.size() + kAdded > kNameMax) {
    std::size_t keep = kNameMax - kAdded;
    while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
    stem.resize(keep);
  }
  // In the target's own directory, as rename cannot cross file systems.
  std::string temp = (dir == "/" ? "" : dir) + "/." + stem + ".XXXXXX";
  std::vector<char> tmpl(temp.begin(), temp.end());
  tmpl.push_back('\0');
  int fd = mkstemp(tmpl.data());
  if (fd < 0) return ResultFromErrno(errno);
  std::string tempPath(tmpl.data());
  // Takes the error as an argument because close and unlink may change errno.
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(tempPath.c_str());
    return ResultFromErrno(err);
  };
  mode_t mask = umask(0);
  umask(mask);
  // mkstemp creates the file for its owner alone. A replaced file passes on its permission bits; a
  // new one gets the usual 0666 less the mask, so 0644 under a mask of 022.
  fchmod(fd, replacing ? (old.st_mode & 07777) : (0666 & ~mask));
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing is treated as a full disk; looping on might not end.
    if (n <= 0) return fail(n < 0 ? errno : ENOSPC);
    done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the name on an
  // incomplete file. EINVAL and EROFS mean that the descriptor cannot be synced, and the save goes
  // on.
  if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS) return fail(errno);
  // Some file systems report a failed write only at close. The descriptor is gone by then, so
  // fail, which closes it, is not used.
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tempPath.c_str());
    return ResultFromErrno(e);
  }
  // The new file takes the place of the old one with its hidden and system
  // marks, as the permission bits above.
  if (int e = platform::fs::RenameOverKeepingAttributes(tempPath, path); e != 0) {
    ::unlink(tempPath.c_str());
    return ResultFromErrno(e);
  }
  return kOk;
}

}  // namespace

// Groups system errors into the engine's codes. Whatever is not listed, EIO for one, becomes
// kErrFileWrite, so GetFileInfo, LoadFile and the append in SaveFile replace that with
// kErrFileRead.
int ResultFromErrno(int err) {
  switch (err) {
    case 0:
      return kOk;
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kErrFileNotFound;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kErrDiskFull;
    case EROFS:
      return kErrWriteProtected;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kErrAccessDenied;
    case ENOMEM:
      return kErrNoMemory;
    default:
      return kErrFileWrite;
  }
}

// Asked by both saves before they copy or convert, so an unsupported code costs no work. Keep the
// list in step with Encode.
bool CanWriteFormat(int format) {
  if (IsTiffCode(format) || IsJpegCode(format)) return true;
  switch (format) {
    case kFormatPng:
    case kFormatGif:
    case kFormatBmp:
    case kFormatOs2Bmp:
    case kFormatOs2Bmp2:
    case kFormatBmpRle:
    case kFormatPcx:
    case kFormatTga:
    case kFormatSunRaster:
    case kFormatEps:
    case kFormatEpsTiff:
    case kFormatEpsWmf:
    case kFormatPsd:
    case kFormatPict:
    case kFormatMacPaint:
    case kFormatGem:
    case kFormatMsPaint:
    case kFormatCals:
    case kFormatFaxG3:
    case kFormatFaxG32d:
    case kFormatFaxG4:
    case kFormatWmf:
    case kFormatWordPerfect:
      return true;
    default:
      return false;
  }
}

int GetFileInfo(const std::string& path, int page, FileInfo& info) {
  std::vector<std::uint8_t> data;
  int rc = ReadAll(path, data);
  if (rc != kOk) return rc == kErrFileWrite ? kErrFileRead : rc;
  try {
    return InfoOf(Span{data.data(), data.size()}, page, info);
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
}

int GetMemoryInfo(const std::uint8_t* data, std::size_t size, int page, FileInfo& info) {
  // Null with a size of 0 passes and comes back from InfoOf as kErrFileCorrupt, like an empty
  // file.
  if (!data && size) return kErrInvalidParameter;
  try {
    return InfoOf(Span{data, size}, page, info);
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
}

int LoadFile(const std::string& path, int bits, int page, CImage& out, const ProgressFn* progress) {
  FileBytes data;
  int rc = ReadAll(path, data);
  if (rc != kOk) return rc == kErrFileWrite ? kErrFileRead : rc;
  // The span also names its buffer, so that an image which keeps the file's bytes can take them
  // over without a copy. LoadMemory has no such buffer to offer, as its bytes belong to the
  // caller.
  return LoadSpan(Span{data.data(), data.size(), &data}, bits, page, out, progress);
}

int LoadMemory(const std::uint8_t* data, std::size_t size, int bits, int page, CImage& out,
               const ProgressFn* progress) {
  if (!data && size) return kErrInvalidParameter;
  return LoadSpan(Span{data, size}, bits, page, out, progress);
}

int SaveMemory(const CImage& img, int format, int bits, int quality, std::vector<std::uint8_t>& out,
               const ProgressFn* progressFn) {
  if (!CanWriteFormat(format)) return kErrFormatNotWritable;
  try {
    CImage work;
    int rc = PrepareForSave(img, format, bits, work);
    if (rc != kOk) return rc;
    CProgress progress(progressFn);
    std::vector<std::uint8_t> bytes;
    rc = Encode(work, format, quality, progress, nullptr, bytes);
    if (rc != kOk) return rc;
    out = std::move(bytes);
    return kOk;
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
}

// With a pageMode of 1 and a TIFF code the page joins the file that is there; any other
// combination replaces the file. Nothing on disk is touched until the encoding has succeeded.
int SaveFile(const std::string& path, const CImage& img, int format, int bits, int quality,
             int pageMode, const ProgressFn* progressFn) {
  if (!CanWriteFormat(format)) return kErrFormatNotWritable;
  if (img.Empty()) return kErrNoImage;
  try {
    CImage work;
    int rc = PrepareForSave(img, format, bits, work);
    if (rc != kOk) return rc;
    std::vector<std::uint8_t> existing;
    bool append = false;
    if (pageMode == 1 && IsTiffCode(format)) {
      // A page is added to the file that is there, or starts a new one; a
      // file that cannot be read, or holds something else, is never replaced
      // by that single page.
      const int read = ReadAll(path, existing);
      // An empty file is treated like a missing one: it holds no page to keep, so the save starts
      // a new file.
      if (read == kOk && !existing.empty()) {
        if (detail::Sniff(Span{existing.data(), existing.size()}) != Container::Tiff)
          return kErrFormatUnknown;
        append = true;
      } else if (read != kOk && read != kErrFileNotFound) {
        return read == kErrFileWrite ? kErrFileRead : read;
      }
    }
    CProgress progress(progressFn);
    std::vector<std::uint8_t> bytes;
    // When appending, the encoder gets the old file's bytes and returns the complete new file, so
    // WriteWhole replaces it in one step here too.
    rc = Encode(work, format, quality, progress, append ? &existing : nullptr, bytes);
    if (rc != kOk) return rc;
    return WriteWhole(path, bytes);
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
}

}  // namespace platform::imaging
