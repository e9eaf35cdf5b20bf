// The reader of last resort: the picture kinds the engine has no codec of its
// own for. GraphicsMagick reads PICT, SGI, X bitmaps, pixmaps and window
// dumps, the PBM family, PhotoCD and Windows metafiles, and
// writes EPS files; Ghostscript renders EPS pages; ImageMagick reads and
// writes Photoshop files (codec_psd.cpp).
//
// Every such file is hostile input read by a large library, so the work runs
// in a child process of its own: its address space, processor time and file
// writes are bounded, it may start no program, and the program reads its
// answer through a pipe with a time limit, checking every size it is told.
// The library is opened in the child only, so the program itself never
// loads it. Before the pixels are decoded the picture's size is read from
// its header and more pixels than the engine takes here are refused.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/imaging/codecs.h"
#include "platform/imaging/outside_answer.h"
#include "platform/imaging/result.h"
#include "platform/sys/lazy_library.h"

// GraphicsMagick's headers expect its own type names.
#include <magick/api.h>

namespace platform::imaging::detail {
namespace {

// Wall-clock limit of one child, and its processor time.
constexpr int kChildWallMs = 120000;
constexpr rlim_t kChildCpuSeconds = 60;
// Address space the child may add to what it inherits.
constexpr rlim_t kChildExtraBytes = rlim_t{3} << 30;
// EPS pages are rendered at this resolution, or lower when the page would
// have more pixels than the bound.
constexpr int kEpsDpi = 300;

using Header = OutsideAnswer;

std::int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Bounds for a child: memory (what it inherits plus a margin), processor
// time, no files written, no processes started.
void BoundChild(bool writesNoFile) {
  long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const rlim_t inherited = pages > 0 ? static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) : 0;
  const rlimit memory{inherited + kChildExtraBytes, inherited + kChildExtraBytes};
  setrlimit(RLIMIT_AS, &memory);
  const rlimit cpu{kChildCpuSeconds, kChildCpuSeconds};
  setrlimit(RLIMIT_CPU, &cpu);
  const rlimit none{0, 0};
  if (writesNoFile) setrlimit(RLIMIT_FSIZE, &none);
  setrlimit(RLIMIT_CORE, &none);
  setrlimit(RLIMIT_NPROC, &none);
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads what a child writes until it closes its end, at most `limit` bytes,
// within the wall-clock limit. False when the child ran too long or wrote
// more than it may.
bool ReadChild(int fd, std::size_t limit, std::vector<std::uint8_t>& out) {
  const std::int64_t deadline = NowMs() + kChildWallMs;
  std::uint8_t buffer[65536];
  for (;;) {
    const std::int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (out.size() + static_cast<std::size_t>(n) > limit) return false;
    out.insert(out.end(), buffer, buffer + n);
  }
}

// Runs `work` in a bounded child that answers on the descriptor it is
// given; the answer is in `out`. False when the child could not run, ran
// too long or answered too much.
template <typename Work>
bool RunChild(std::size_t limit, std::vector<std::uint8_t>& out, bool writesNoFile, Work work) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    BoundChild(writesNoFile);
    work(pipeFds[1]);
    _exit(0);
  }
  close(pipeFds[1]);
  if (pid < 0) {
    close(pipeFds[0]);
    return false;
  }
  const bool read = ReadChild(pipeFds[0], limit, out);
  close(pipeFds[0]);
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return read;
}

// ---- GraphicsMagick, in the child ----

struct MagickApi {
  QUILLARY_LAZY_FUNCTION(InitializeMagick);
  QUILLARY_LAZY_FUNCTION(CloneImageInfo);
  QUILLARY_LAZY_FUNCTION(DestroyImageInfo);
  QUILLARY_LAZY_FUNCTION(GetExceptionInfo);
  QUILLARY_LAZY_FUNCTION(DestroyExceptionInfo);
  QUILLARY_LAZY_FUNCTION(PingBlob);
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

// The library, ready and bounded; null when it is not installed.
const MagickApi* OpenMagick() {
  static platform::sys::CLazyLibrary library(QUILLARY_SONAME_GRAPHICSMAGICK);
  static MagickApi api;
  const bool ok =
      library.Bind(api.InitializeMagick, "InitializeMagick") &&
      library.Bind(api.CloneImageInfo, "CloneImageInfo") &&
      library.Bind(api.DestroyImageInfo, "DestroyImageInfo") &&
      library.Bind(api.GetExceptionInfo, "GetExceptionInfo") &&
      library.Bind(api.DestroyExceptionInfo, "DestroyExceptionInfo") &&
      library.Bind(api.PingBlob, "PingBlob") && library.Bind(api.BlobToImage, "BlobToImage") &&
      library.Bind(api.ImageToBlob, "ImageToBlob") &&
      library.Bind(api.ConstituteImage, "ConstituteImage") &&
      library.Bind(api.AcquireImagePixels, "AcquireImagePixels") &&
      library.Bind(api.DestroyImage, "DestroyImage") &&
      library.Bind(api.SetMagickResourceLimit, "SetMagickResourceLimit") &&
      library.Bind(api.MagickSetConfirmAccessHandler, "MagickSetConfirmAccessHandler") &&
      library.Bind(api.MagickFree, "MagickFree");
  if (!ok) return nullptr;
  // Nothing the library would start can be found either.
  clearenv();
  api.InitializeMagick(nullptr);
  api.MagickSetConfirmAccessHandler(&ConfirmAccess);
  // The pixel bound is checked on the picture's header, before decoding.
  api.SetMagickResourceLimit(PixelsResource, kMaxPixels);
  api.SetMagickResourceLimit(WidthResource, kMaxSide);
  api.SetMagickResourceLimit(HeightResource, kMaxSide);
  api.SetMagickResourceLimit(DiskResource, 0);
  api.SetMagickResourceLimit(ThreadsResource, 1);
  return &api;
}

// The library's name of each kind; the kind is always named, so the library
// never guesses a coder of its own from the bytes.
const char* CoderOf(Container c) {
  switch (c) {
    case Container::Pict:
      return "PICT";
    case Container::Sgi:
      return "SGI";
    case Container::Xpm:
      return "XPM";
    case Container::Xbm:
      return "XBM";
    case Container::Xwd:
      return "XWD";
    case Container::Pnm:
      return "PNM";
    case Container::PhotoCd:
      return "PCD";
    case Container::Wmf:
      return "WMF";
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

// The child's side of a read: the header, then (unless only the header is
// asked for) the rows as RGB triplets.
void DecodeInChild(Span s, Container c, bool headerOnly, int fd) {
  Header header;
  header.magic = kAnswerMagic;
  header.result = kErrFileCorrupt;
  auto answer = [&] { WriteAll(fd, &header, sizeof header); };
  const MagickApi* api = OpenMagick();
  const char* coder = CoderOf(c);
  if (!api || !coder) {
    header.result = kErrFormatUnknown;
    answer();
    return;
  }
  ImageInfoOwner info{api, api->CloneImageInfo(nullptr)};
  if (!info.info) return answer();
  std::snprintf(info.info->filename, sizeof info.info->filename, "%s:picture", coder);
  std::snprintf(info.info->magick, sizeof info.info->magick, "%s", coder);
  info.info->affirm = MagickTrue;
  ExceptionInfo exception;
  api->GetExceptionInfo(&exception);
  {
    // The size first, from the header alone.
    ImageOwner pinged{api, api->PingBlob(info.info, s.data, s.size, &exception)};
    if (!pinged.image) {
      api->DestroyExceptionInfo(&exception);
      return answer();
    }
    const std::int64_t w = static_cast<std::int64_t>(pinged.image->columns);
    const std::int64_t h = static_cast<std::int64_t>(pinged.image->rows);
    if (CheckDimensions(w, h) != kOk || w * h > kOutsideMaxPixels) {
      header.result = w > 0 && h > 0 ? kErrImageTooLarge : kErrFileCorrupt;
      api->DestroyExceptionInfo(&exception);
      return answer();
    }
  }
  ImageOwner image{api, api->BlobToImage(info.info, s.data, s.size, &exception)};
  api->DestroyExceptionInfo(&exception);
  if (!image.image) return answer();
  Image* img = image.image;
  const std::int64_t w = static_cast<std::int64_t>(img->columns);
  const std::int64_t h = static_cast<std::int64_t>(img->rows);
  if (CheckDimensions(w, h) != kOk || w * h > kOutsideMaxPixels) {
    header.result = kErrImageTooLarge;
    return answer();
  }
  header.width = static_cast<std::uint32_t>(w);
  header.height = static_cast<std::uint32_t>(h);
  header.xres = static_cast<std::uint32_t>(DotsPerInch(img->x_resolution, img->units));
  header.yres = static_cast<std::uint32_t>(DotsPerInch(img->y_resolution, img->units));
  // The rows as the program gets them, and the kind of their pixels.
  std::vector<std::uint8_t> rgb;
  try {
    rgb.resize(static_cast<std::size_t>(w * h * 3));
  } catch (const std::bad_alloc&) {
    header.result = kErrNoMemory;
    return answer();
  }
  bool grey = true, bilevel = true;
  ExceptionInfo rowException;
  api->GetExceptionInfo(&rowException);
  for (std::int64_t y = 0; y < h; ++y) {
    const PixelPacket* row = api->AcquireImagePixels(
        img, 0, static_cast<long>(y), static_cast<unsigned long>(w), 1, &rowException);
    if (!row) {
      api->DestroyExceptionInfo(&rowException);
      return answer();
    }
    std::uint8_t* out = rgb.data() + y * w * 3;
    for (std::int64_t x = 0; x < w; ++x) {
      const unsigned opacity = img->matte ? row[x].opacity : 0;
      const std::uint8_t r = Channel(row[x].red, opacity);
      const std::uint8_t g = Channel(row[x].green, opacity);
      const std::uint8_t b = Channel(row[x].blue, opacity);
      out[3 * x] = r;
      out[3 * x + 1] = g;
      out[3 * x + 2] = b;
      if (r != g || g != b) grey = bilevel = false;
      if (r != 0 && r != 255) bilevel = false;
    }
  }
  api->DestroyExceptionInfo(&rowException);
  // Only the two-colour kinds are read as bitmaps of one bit.
  const bool twoColourKind = c == Container::Xbm || (c == Container::Pnm && s.size > 1 &&
                                                     (s.data[1] == '1' || s.data[1] == '4'));
  header.kind = static_cast<std::uint32_t>(bilevel && twoColourKind ? PixelKind::Bilevel
                                           : grey                   ? PixelKind::Grey
                                                                    : PixelKind::Colour);
  header.result = kOk;
  if (!WriteAll(fd, &header, sizeof header)) return;
  if (!headerOnly) WriteAll(fd, rgb.data(), rgb.size());
}

// ---- Encapsulated PostScript ----

// The PostScript part of an EPS file: the whole file, or the section a
// binary (DOS) EPS header points at.
bool PostScriptPart(Span s, const std::uint8_t*& begin, std::size_t& size) {
  if (s.size >= 30 && Le32(s.data) == 0xC6D3D0C5u) {
    const std::uint32_t offset = Le32(s.data + 4), length = Le32(s.data + 8);
    if (offset > s.size || length > s.size - offset || length == 0) return false;
    begin = s.data + offset;
    size = length;
    return true;
  }
  begin = s.data;
  size = s.size;
  return true;
}

// The bounding box in points from the "%%BoundingBox:" comment (the
// trailer's when the header defers to it); false when there is none.
bool BoundingBox(const std::uint8_t* ps, std::size_t size, double box[4]) {
  const std::string_view text(reinterpret_cast<const char*>(ps), size);
  constexpr std::string_view kKey = "%%BoundingBox:";
  std::size_t at = 0;
  while ((at = text.find(kKey, at)) != std::string_view::npos) {
    if (at != 0 && text[at - 1] != '\n' && text[at - 1] != '\r') {
      at += kKey.size();
      continue;
    }
    const std::size_t end = text.find_first_of("\r\n", at);
    std::string line(text.substr(at + kKey.size(), end == std::string_view::npos
                                                       ? std::string_view::npos
                                                       : end - at - kKey.size()));
    if (line.find("atend") == std::string::npos &&
        std::sscanf(line.c_str(), "%lf %lf %lf %lf", &box[0], &box[1], &box[2], &box[3]) == 4 &&
        box[2] > box[0] && box[3] > box[1] && box[2] - box[0] < 1e6 && box[3] - box[1] < 1e6) {
      return true;
    }
    at += kKey.size();
  }
  return false;
}

// The rendering resolution and pixel size of an EPS page.
int EpsGeometry(Span s, int& dpi, std::int64_t& width, std::int64_t& height) {
  const std::uint8_t* ps = nullptr;
  std::size_t size = 0;
  double box[4];
  if (!PostScriptPart(s, ps, size) || !BoundingBox(ps, size, box)) return kErrFileCorrupt;
  const double w = box[2] - box[0], h = box[3] - box[1];
  dpi = kEpsDpi;
  auto pixels = [&](double points) {
    return static_cast<std::int64_t>(std::ceil(points * dpi / 72.0));
  };
  while (dpi > 9 && pixels(w) * pixels(h) > kOutsideMaxPixels / 2) dpi /= 2;
  width = pixels(w);
  height = pixels(h);
  if (width * height > kOutsideMaxPixels / 2) return kErrImageTooLarge;
  return CheckDimensions(width, height);
}

// The child that becomes Ghostscript: the PostScript on its standard input
// (a memory file), the page as a binary PPM on its standard output.
void RunGhostscript(const std::uint8_t* ps, std::size_t size, int dpi, int fd) {
  const int input = memfd_create("eps", 0);
  if (input < 0 || !WriteAll(input, ps, size) || lseek(input, 0, SEEK_SET) != 0) return;
  const int devNull = open("/dev/null", O_RDWR);
  if (dup2(input, 0) < 0 || dup2(fd, 1) < 0 || devNull < 0 || dup2(devNull, 2) < 0) return;
  // -dSAFER lets a page read files of the temporary folder too: that folder
  // is one that cannot exist, and the page's bands are kept in memory.
  clearenv();
  setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
  setenv("TMPDIR", "/dev/null/none", 1);
  const std::string resolution = "-r" + std::to_string(dpi);
  const char* argv[] = {"gs",
                        "-q",
                        "-dSAFER",
                        "-dBATCH",
                        "-dNOPAUSE",
                        "-dNOPROMPT",
                        "-dEPSCrop",
                        "-sBandListStorage=memory",
                        "-dTextAlphaBits=4",
                        "-dGraphicsAlphaBits=4",
                        "-sDEVICE=ppmraw",
                        resolution.c_str(),
                        "-sOutputFile=-",
                        "-",
                        nullptr};
  execvp("gs", const_cast<char* const*>(argv));
}

// A whitespace-separated number of a PNM header; false at the end.
bool PnmNumber(const std::vector<std::uint8_t>& data, std::size_t& at, std::int64_t& value) {
  while (at < data.size()) {
    if (data[at] == '#') {
      while (at < data.size() && data[at] != '\n') ++at;
    } else if (std::isspace(data[at])) {
      ++at;
    } else {
      break;
    }
  }
  if (at >= data.size() || !std::isdigit(data[at])) return false;
  value = 0;
  while (at < data.size() && std::isdigit(data[at]) && value < (std::int64_t{1} << 40))
    value = value * 10 + (data[at++] - '0');
  return true;
}

int EpsDecode(Span s, CImage& out) {
  int dpi = 0;
  std::int64_t width = 0, height = 0;
  int rc = EpsGeometry(s, dpi, width, height);
  if (rc != kOk) return rc;
  const std::uint8_t* ps = nullptr;
  std::size_t size = 0;
  PostScriptPart(s, ps, size);
  // Ghostscript rounds the page to whole pixels its own way: a pixel more
  // on each side is accepted.
  const std::int64_t maxW = width + 2, maxH = height + 2;
  std::vector<std::uint8_t> answer;
  // Ghostscript keeps files of its own even for a page (the page itself may
  // open none under -dSAFER), so only its file writes are not bounded.
  if (!RunChild(static_cast<std::size_t>(maxW * maxH * 3 + 256), answer, false,
                [&](int fd) { RunGhostscript(ps, size, dpi, fd); })) {
    return kErrFileCorrupt;
  }
  std::size_t at = 2;
  std::int64_t w = 0, h = 0, maxval = 0;
  if (answer.size() < 2 || answer[0] != 'P' || answer[1] != '6' || !PnmNumber(answer, at, w) ||
      !PnmNumber(answer, at, h) || !PnmNumber(answer, at, maxval) || maxval != 255 ||
      at >= answer.size()) {
    return kErrFileCorrupt;
  }
  ++at;  // the single white-space character before the pixels
  if (w <= 0 || h <= 0 || w > maxW || h > maxH) return kErrFileCorrupt;
  if (static_cast<std::int64_t>(answer.size() - at) < w * h * 3) return kErrFileCorrupt;
  CImage img;
  rc = CImage::Create(static_cast<int>(w), static_cast<int>(h), 24, img);
  if (rc != kOk) return rc;
  Pix* pix = img.GetPix();
  for (std::int64_t y = 0; y < h; ++y) {
    std::uint32_t* row = RowWords(pix, static_cast<int>(y));
    const std::uint8_t* src = answer.data() + at + y * w * 3;
    for (std::int64_t x = 0; x < w; ++x)
      row[x] = (static_cast<std::uint32_t>(src[3 * x]) << 24) |
               (static_cast<std::uint32_t>(src[3 * x + 1]) << 16) |
               (static_cast<std::uint32_t>(src[3 * x + 2]) << 8);
  }
  img.SetResolution(dpi, dpi);
  out = std::move(img);
  return kOk;
}

// ---- Photoshop ----

// The picture's size from the file header (version 1: at most 30,000
// pixels a side), before anything is decoded.
int PsdGeometry(Span s, std::int64_t& width, std::int64_t& height) {
  if (s.size < 26 || std::memcmp(s.data, "8BPS", 4) != 0 || Be16(s.data + 4) != 1)
    return kErrFileCorrupt;
  height = Be32(s.data + 14);
  width = Be32(s.data + 18);
  if (width <= 0 || height <= 0) return kErrFileCorrupt;
  if (width > 30000 || height > 30000 || width * height > kOutsideMaxPixels)
    return kErrImageTooLarge;
  return CheckDimensions(width, height);
}

int FormatOf(Container c, Span s) {
  switch (c) {
    case Container::Pict:
      return kFormatPict;
    case Container::Sgi:
      return s.size > 2 && s.data[2] == 1 ? kFormatSgiRle : kFormatSgi;
    case Container::Xpm:
      return kFormatXpm;
    case Container::Xbm:
      return kFormatXbm;
    case Container::Xwd:
      return kFormatXwd;
    case Container::Pnm: {
      const int digit = s.data[1] - '0';  // 1..6: PBM, PGM, PPM in text, then in binary
      static constexpr int kCodes[] = {kFormatPbmAscii,  kFormatPgmAscii,  kFormatPpmAscii,
                                       kFormatPbmBinary, kFormatPgmBinary, kFormatPpmBinary};
      return kCodes[digit - 1];
    }
    case Container::PhotoCd:
      return kFormatPhotoCd;
    case Container::Wmf:
      return kFormatWmf;
    case Container::Eps:
      return kFormatEps;
    case Container::Psd:
      return kFormatPsd;
    default:
      return kFormatNone;
  }
}

// The read through the library's child: the header, and the pixels unless
// `info` only is wanted.
int MagickRead(Span s, Container c, bool headerOnly, Header& header,
               std::vector<std::uint8_t>& pixels) {
  std::vector<std::uint8_t> answer;
  std::size_t limit =
      sizeof(Header) + (headerOnly ? 0 : static_cast<std::size_t>(kOutsideMaxPixels) * 3);
  bool ran = false;
  if (c == Container::Psd) {
    std::int64_t width = 0, height = 0;
    const int rc = PsdGeometry(s, width, height);
    if (rc != kOk) return rc;
    if (!headerOnly) limit = sizeof(Header) + static_cast<std::size_t>(width * height * 3);
    ran = RunChild(limit, answer, true, [&](int fd) {
      PsdDecodeInChild(s.data, s.size, width, height, headerOnly, fd);
    });
  } else {
    ran = RunChild(limit, answer, true, [&](int fd) { DecodeInChild(s, c, headerOnly, fd); });
  }
  if (!ran || answer.size() < sizeof header) return kErrFileCorrupt;
  std::memcpy(&header, answer.data(), sizeof header);
  if (header.magic != kAnswerMagic) return kErrFileCorrupt;
  if (header.result != kOk) {
    const int result = static_cast<int>(header.result);
    return result == kErrImageTooLarge || result == kErrNoMemory || result == kErrFormatUnknown
               ? result
               : kErrFileCorrupt;
  }
  const std::int64_t w = header.width, h = header.height;
  if (CheckDimensions(w, h) != kOk || w * h > kOutsideMaxPixels || header.kind > 2)
    return kErrFileCorrupt;
  if (!headerOnly) {
    if (answer.size() - sizeof header != static_cast<std::size_t>(w * h * 3))
      return kErrFileCorrupt;
    pixels.assign(answer.begin() + sizeof header, answer.end());
  }
  return kOk;
}

int BitsOf(PixelKind kind) {
  return kind == PixelKind::Bilevel ? 1 : kind == PixelKind::Grey ? 8 : 24;
}

// ---- writing, in the child ----

// The picture's samples, row after row: one byte a pixel when it is grey,
// else three (RGB). False when the picture has no pixels.
bool SamplesOf(const CImage& source, std::vector<std::uint8_t>& samples, bool& grey) {
  CImage img = source;
  const int w = img.Width(), h = img.Height();
  grey = img.Bits() <= 8 && img.IsGreyPalette();
  const int channels = grey ? 1 : 3;
  samples.assign(static_cast<std::size_t>(w) * h * channels, 0);
  Pix* pix = img.GetPix();
  if (!pix) return false;
  const std::vector<Colour>& palette = img.Palette();
  for (int y = 0; y < h; ++y) {
    std::uint8_t* out = samples.data() + static_cast<std::size_t>(y) * w * channels;
    if (img.Bits() > 8) {
      const std::uint32_t* row = RowWords(pix, y);
      for (int x = 0; x < w; ++x) {
        out[3 * x] = static_cast<std::uint8_t>(row[x] >> 24);
        out[3 * x + 1] = static_cast<std::uint8_t>(row[x] >> 16);
        out[3 * x + 2] = static_cast<std::uint8_t>(row[x] >> 8);
      }
      continue;
    }
    for (int x = 0; x < w; ++x) {
      const unsigned index = GetIndex(pix, x, y);
      const Colour colour = index < palette.size() ? palette[index] : 0;
      const std::uint8_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
      if (grey) {
        out[x] = r;
      } else {
        out[3 * x] = r;
        out[3 * x + 1] = g;
        out[3 * x + 2] = b;
      }
    }
  }
  return true;
}

void EncodeInChild(const CImage& img, const char* coder, int fd) {
  const MagickApi* api = OpenMagick();
  if (!api) return;
  const int w = img.Width(), h = img.Height();
  std::vector<std::uint8_t> samples;
  bool grey = false;
  if (!SamplesOf(img, samples, grey)) return;
  ExceptionInfo exception;
  api->GetExceptionInfo(&exception);
  ImageOwner image{
      api, api->ConstituteImage(static_cast<unsigned long>(w), static_cast<unsigned long>(h),
                                grey ? "I" : "RGB", CharPixel, samples.data(), &exception)};
  ImageInfoOwner info{api, api->CloneImageInfo(nullptr)};
  if (image.image && info.info) {
    image.image->x_resolution = img.XResolution() > 0 ? img.XResolution() : 72;
    image.image->y_resolution = img.YResolution() > 0 ? img.YResolution() : 72;
    image.image->units = PixelsPerInchResolution;
    std::snprintf(image.image->magick, sizeof image.image->magick, "%s", coder);
    std::snprintf(image.image->filename, sizeof image.image->filename, "%s:picture", coder);
    std::snprintf(info.info->magick, sizeof info.info->magick, "%s", coder);
    std::snprintf(info.info->filename, sizeof info.info->filename, "%s:picture", coder);
    size_t length = 0;
    void* blob = api->ImageToBlob(info.info, image.image, &length, &exception);
    if (blob) {
      WriteAll(fd, blob, length);
      api->MagickFree(blob);
    }
  }
  api->DestroyExceptionInfo(&exception);
}

}  // namespace

Container SniffOutside(Span s) {
  const std::uint8_t* p = s.data;
  const std::size_t n = s.size;
  if (n >= 512 && p[0] == 0x01 && p[1] == 0xDA && p[2] <= 1) return Container::Sgi;
  if (n >= 9 && std::memcmp(p, "/* XPM */", 9) == 0) return Container::Xpm;
  if (n >= 3 && p[0] == 'P' && p[1] >= '1' && p[1] <= '6' && std::isspace(p[2]))
    return Container::Pnm;
  if (n >= 22 && (Le32(p) == 0x9AC6CDD7u || ((p[0] == 1 || p[0] == 2) && p[1] == 0 && p[2] == 9 &&
                                             p[3] == 0 && (p[5] == 1 || p[5] == 3) && p[4] == 0)))
    return Container::Wmf;
  if (n >= 30 && Le32(p) == 0xC6D3D0C5u) return Container::Eps;
  if (n >= 26 && std::memcmp(p, "8BPS", 4) == 0 && Be16(p + 4) == 1) return Container::Psd;
  if (n >= 11 && std::memcmp(p, "%!PS-Adobe-", 11) == 0) {
    const std::string_view first(reinterpret_cast<const char*>(p), std::min<std::size_t>(n, 80));
    const std::size_t end = first.find_first_of("\r\n");
    if (first.substr(0, end).find("EPSF") != std::string_view::npos) return Container::Eps;
  }
  if (n >= 2048 + 7 && std::memcmp(p + 2048, "PCD_IPI", 7) == 0) return Container::PhotoCd;
  if (n >= 8 && std::memcmp(p, "#define ", 8) == 0) {
    const std::string_view head(reinterpret_cast<const char*>(p), std::min<std::size_t>(n, 256));
    const std::size_t end = head.find('\n');
    if (head.substr(0, end).find("_width") != std::string_view::npos) return Container::Xbm;
  }
  if (n >= 100 && Be32(p) >= 100 && Be32(p) <= 4096 && Be32(p + 4) == 7 && Be32(p + 8) <= 2 &&
      Be32(p + 12) >= 1 && Be32(p + 12) <= 32)
    return Container::Xwd;
  // PICT: a version opcode after the size and frame, behind the 512-byte
  // header of a file (or at the start of a bare resource).
  for (const std::size_t base : {std::size_t{512}, std::size_t{0}}) {
    if (n < base + 14) continue;
    const std::uint8_t* v = p + base + 10;
    if ((v[0] == 0x11 && v[1] == 0x01) ||
        (v[0] == 0x00 && v[1] == 0x11 && v[2] == 0x02 && v[3] == 0xFF))
      return Container::Pict;
  }
  return Container::Unknown;
}

int OutsideInfo(Span s, Container c, int page, FileInfo& info) {
  info = FileInfo();
  info.format = FormatOf(c, s);
  info.pageCount = 1;
  if (c == Container::Eps) {
    int dpi = 0;
    std::int64_t w = 0, h = 0;
    const int rc = EpsGeometry(s, dpi, w, h);
    if (rc != kOk) return rc;
    info.width = static_cast<int>(w);
    info.height = static_cast<int>(h);
    info.bits = 24;
    info.xResolution = info.yResolution = dpi;
    return page > 1 ? kErrBadPage : kOk;
  }
  Header header;
  std::vector<std::uint8_t> none;
  const int rc = MagickRead(s, c, true, header, none);
  if (rc != kOk) return rc;
  info.width = static_cast<int>(header.width);
  info.height = static_cast<int>(header.height);
  const PixelKind kind = static_cast<PixelKind>(header.kind);
  info.bits = BitsOf(kind);
  info.greyscale = kind == PixelKind::Grey;
  info.xResolution = header.xres ? static_cast<int>(header.xres) : 96;
  info.yResolution = header.yres ? static_cast<int>(header.yres) : 96;
  return page > 1 ? kErrBadPage : kOk;
}

int OutsideDecode(Span s, Container c, CImage& out) {
  if (c == Container::Eps) return EpsDecode(s, out);
  Header header;
  std::vector<std::uint8_t> rgb;
  int rc = MagickRead(s, c, false, header, rgb);
  if (rc != kOk) return rc;
  const int w = static_cast<int>(header.width), h = static_cast<int>(header.height);
  const PixelKind kind = static_cast<PixelKind>(header.kind);
  CImage img;
  rc = CImage::Create(w, h, BitsOf(kind), img);
  if (rc != kOk) return rc;
  Pix* pix = img.GetPix();
  for (int y = 0; y < h; ++y) {
    std::uint32_t* row = RowWords(pix, y);
    const std::uint8_t* src = rgb.data() + static_cast<std::size_t>(y) * w * 3;
    for (int x = 0; x < w; ++x) {
      switch (kind) {
        case PixelKind::Bilevel:  // palette: 0 black, 1 white
          SetRowIndex(row, x, 1, src[3 * x] ? 1 : 0);
          break;
        case PixelKind::Grey:
          SetRowIndex(row, x, 8, src[3 * x]);
          break;
        case PixelKind::Colour:
          row[x] = (static_cast<std::uint32_t>(src[3 * x]) << 24) |
                   (static_cast<std::uint32_t>(src[3 * x + 1]) << 16) |
                   (static_cast<std::uint32_t>(src[3 * x + 2]) << 8);
          break;
      }
    }
  }
  img.SetResolution(header.xres ? static_cast<int>(header.xres) : 96,
                    header.yres ? static_cast<int>(header.yres) : 96);
  out = std::move(img);
  return kOk;
}

int OutsideEncode(const CImage& img, int format, std::vector<std::uint8_t>& out) {
  if (format != kFormatEps && format != kFormatPsd) return kErrFormatNotWritable;
  if (img.Empty()) return kErrNoImage;
  std::vector<std::uint8_t> answer;
  const std::size_t limit =
      static_cast<std::size_t>(img.Width()) * img.Height() * 8 + (std::size_t{1} << 20);
  bool ran = false;
  if (format == kFormatPsd) {
    // Photoshop files hold at most 30,000 pixels a side.
    if (img.Width() > 30000 || img.Height() > 30000) return kErrImageTooLarge;
    std::vector<std::uint8_t> samples;
    bool grey = false;
    if (!SamplesOf(img, samples, grey)) return kErrNoImage;
    ran = RunChild(limit, answer, true, [&](int fd) {
      PsdEncodeInChild(samples.data(), img.Width(), img.Height(), grey ? 1 : 3,
                       grey && img.Bits() == 1, img.XResolution(), img.YResolution(), fd);
    });
  } else {
    ran = RunChild(limit, answer, true, [&](int fd) { EncodeInChild(img, "EPS", fd); });
  }
  if (!ran || answer.empty()) return kErrFileWrite;
  out = std::move(answer);
  return kOk;
}

}  // namespace platform::imaging::detail
