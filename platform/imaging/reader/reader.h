// quillpict: the reader of the rarer picture kinds, a small program of its
// own in the program folder. The imaging engine (codec_outside.cpp) starts
// it with exec for one file at a time, so the big libraries that read these
// kinds (GraphicsMagick, ImageMagick for Photoshop files, Ghostscript for
// EPS pages) are never loaded in the program itself, and a file they do not
// survive costs only this process.
//
// Its interface, the same for every use (SECONDS: the processor time the
// run may take, CpuSeconds below, at most what the kind may take at the
// pixel bound):
//
//   quillpict read KIND SECONDS [WIDTH HEIGHT]
//       standard input: the whole file. Standard output: an Answer, then,
//       when its result is kOk, width x height pixels as RGB triplets, rows
//       from the top (pictures with transparency composed over white).
//       WIDTH and HEIGHT: the size the caller read from the file's header;
//       a picture of any other size is refused, and the library is bounded
//       to it before it decodes anything.
//   quillpict eps DPI SECONDS
//       standard input: the PostScript of an EPS page. Standard output: the
//       page rendered at DPI as a binary PPM (P6), written by Ghostscript's
//       library, which this process opens once it has confined itself.
//   quillpict write KIND SECONDS WIDTH HEIGHT CHANNELS BILEVEL XRES YRES
//       standard input: WIDTH x HEIGHT pixels of CHANNELS bytes (1 grey,
//       3 RGB), rows from the top; BILEVEL 1 when they are black and white
//       only. Standard output: the file (kinds EPS, PSD and PICT).
//
// Exit code 0 when it answered. Any other ending (an exit code, a signal, an
// answer cut short) means the file could not be read: the caller tells a
// run that used up its processor time (ended by SIGXCPU, or by the
// library's own handler of it) by the time it used, and a reader that could
// not confine itself by platform::confine::kExitNotConfined.
//
// Before it reads anything it bounds itself: address space, processor time,
// no process started, an empty environment, and the confinement of
// platform/confine/confine.h (the system's own folders read only, nothing
// written, no network, no other process reached, no program run or
// become). The caller ends a run that stops using processor time, and
// checks every size in the answer.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform::imaging::reader {

// The program's file name in the program folder.
constexpr const char* kProgramName = "quillpict";

// At most this many pixels come from these kinds (a square of about 11,500
// pixels a side); the reader's memory is bounded accordingly.
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 27;
constexpr std::int64_t kMaxSide = 65535;

// What the reader may use at most of the address space.
constexpr std::uint64_t kAddressSpaceBytes = std::uint64_t{5} << 30;

constexpr std::uint32_t kAnswerMagic = 0x514D474Bu;  // "QMGK"

enum class PixelKind : std::uint32_t { Bilevel = 0, Grey = 1, Colour = 2 };

struct Answer {
  std::uint32_t magic = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t xres = 0;  // dots per inch, 0 when the file does not say
  std::uint32_t yres = 0;
  std::uint32_t kind = 0;    // PixelKind
  std::uint32_t result = 0;  // kOk or the engine's Result code
};

// The kinds the reader knows, by the names on its command line.
enum class Kind { Pict, Sgi, Xpm, Xbm, Xwd, Pnm, PhotoCd, Wmf, Wpg, Dicom, Fax, Psd, Eps, None };

struct KindName {
  Kind kind;
  const char* name;
};
constexpr KindName kKindNames[] = {
    {Kind::Pict, "PICT"}, {Kind::Sgi, "SGI"},   {Kind::Xpm, "XPM"},     {Kind::Xbm, "XBM"},
    {Kind::Xwd, "XWD"},   {Kind::Pnm, "PNM"},   {Kind::PhotoCd, "PCD"}, {Kind::Wmf, "WMF"},
    {Kind::Wpg, "WPG"},   {Kind::Dicom, "DCM"}, {Kind::Fax, "FAX"},     {Kind::Psd, "PSD"},
    {Kind::Eps, "EPS"},
};

inline const char* NameOf(Kind kind) {
  for (const KindName& k : kKindNames)
    if (k.kind == kind) return k.name;
  return "";
}

inline Kind KindNamed(const char* name) {
  for (const KindName& k : kKindNames)
    if (std::strcmp(k.name, name) == 0) return k.kind;
  return Kind::None;
}

enum class Mode { Read, Eps, Write };

// The processor time one run may take: what a real file of the kind needs
// for its pixels, with room to spare on a slow machine. Metafiles and the
// large kinds (Photoshop, PhotoCD) need more to start; an EPS page no more
// than the other kinds, however long its program may draw; and every kind
// needs more for each pixel (a sound PBM picture or metafile of 11000 x
// 11000 pixels took 15 to 17 s on a machine of eight cores at a load of 9,
// 23 to 27 s at a load of 28: the processor time grows with the machine's
// load too, though far less than the wall-clock time). `pixels`: what the file's header says it
// holds, or kMaxPixels when it says nothing. The caller hands the time to
// the reader (SECONDS above), and tells a read ended by it from a damaged
// file.
inline int CpuSeconds(Mode mode, Kind kind, std::int64_t pixels) {
  int base = 8;
  switch (mode) {
    case Mode::Eps:
      break;
    case Mode::Write:
      base = 30;
      break;
    case Mode::Read:
      if (kind == Kind::Psd || kind == Kind::PhotoCd) base = 20;
      if (kind == Kind::Wmf || kind == Kind::Wpg || kind == Kind::Pict) base = 10;
      break;
  }
  constexpr std::int64_t kNanosecondsAPixel = 400;
  pixels = pixels < 0 ? 0 : pixels > kMaxPixels ? kMaxPixels : pixels;
  return base + static_cast<int>((pixels * kNanosecondsAPixel + 999999999) / 1000000000);
}

// The kind of `count` RGB pixels: black and white only when `twoColours`
// (the file's kind holds no more) and they are, grey when they are, else
// colour.
inline PixelKind KindOfPixels(const std::uint8_t* rgb, std::size_t count, bool twoColours) {
  bool grey = true, bilevel = twoColours;
  for (std::size_t i = 0; i < count && grey; ++i) {
    const std::uint8_t* p = rgb + 3 * i;
    if (p[0] != p[1] || p[1] != p[2]) grey = false;
    if (p[0] != 0 && p[0] != 255) bilevel = false;
  }
  return !grey ? PixelKind::Colour : bilevel ? PixelKind::Bilevel : PixelKind::Grey;
}

// Writes all of `size` bytes to `fd`; false when it cannot.
inline bool WriteAll(int fd, const void* data, std::size_t size) {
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

}  // namespace platform::imaging::reader
