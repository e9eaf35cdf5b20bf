// The rarer picture kinds, read by the reader program (quillpict) or, for
// CALS and MacPaint, by the engine itself: each kind from a small file the
// test makes (by hand, or with the library's own writer where the kind is
// not plain text), its information and its pixels; sizes taken from the
// headers of files whose pixels are damaged; a file read once however often
// it is asked about; reads that take too long, and reads on the window's
// thread that it cancels; EPS files written and read back; files that ask
// for too many pixels or for what a page may not do.
#include <gtest/gtest.h>
#include <magick/api.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/imaging/format.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/imaging/result.h"
#include "test_images.h"
#include "tests/platform/imaging/picture_fixtures.h"
#include "tests/support/temp_folder.h"

namespace platform::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace picture_fixtures;

constexpr Colour kRed = 0x0000FF;  // COLORREF 0x00BBGGRR
constexpr Colour kBlue = 0xFF0000;
constexpr Colour kBlack = 0x000000;
constexpr Colour kWhite = 0xFFFFFF;

Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A 6 x 4 picture: its left half red, its right half blue.
std::vector<std::uint8_t> HalvesRgb() {
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool left = x < 3;
      rgb.insert(rgb.end(), {static_cast<std::uint8_t>(left ? 255 : 0), 0,
                             static_cast<std::uint8_t>(left ? 0 : 255)});
    }
  return rgb;
}

// The same picture written by the library's own writer in kind `magick`.
Bytes WrittenByLibrary(const char* magick) {
  static bool started = false;
  if (!started) {
    InitializeMagick(nullptr);
    started = true;
  }
  const std::vector<std::uint8_t> rgb = HalvesRgb();
  ExceptionInfo exception;
  GetExceptionInfo(&exception);
  Image* image = ConstituteImage(6, 4, "RGB", CharPixel, rgb.data(), &exception);
  ImageInfo* info = CloneImageInfo(nullptr);
  Bytes out;
  if (image && info) {
    std::snprintf(info->magick, sizeof info->magick, "%s", magick);
    std::snprintf(image->magick, sizeof image->magick, "%s", magick);
    std::snprintf(info->filename, sizeof info->filename, "%s:x", magick);
    std::snprintf(image->filename, sizeof image->filename, "%s:x", magick);
    size_t length = 0;
    void* blob = ImageToBlob(info, image, &length, &exception);
    if (blob) {
      const auto* p = static_cast<const std::uint8_t*>(blob);
      out.assign(p, p + length);
      MagickFree(blob);
    }
  }
  if (info) DestroyImageInfo(info);
  if (image) DestroyImage(image);
  DestroyExceptionInfo(&exception);
  return out;
}

void PutLe16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A placeable Windows metafile of `width` x `height` units at 72 units an
// inch (as many pixels): a red rectangle over its whole frame, drawn
// `fills` times.
Bytes Metafile(unsigned width, unsigned height, int fills) {
  Bytes records;
  auto record = [&](unsigned function, std::initializer_list<unsigned> words) {
    const unsigned size = 3 + static_cast<unsigned>(words.size());
    PutLe16(records, size);
    PutLe16(records, 0);
    PutLe16(records, function);
    for (unsigned w : words) PutLe16(records, w);
  };
  record(0x020B, {0, 0});             // SetWindowOrg
  record(0x020C, {height, width});    // SetWindowExt (y, x)
  record(0x02FC, {0, 0x00FF, 0, 0});  // CreateBrushIndirect: solid, red
  record(0x012D, {0});                // SelectObject 0
  for (int i = 0; i < fills; ++i)
    record(0x041B, {height, width, 0, 0});  // Rectangle (bottom, right, top, left)
  record(0x0000, {});                       // EOF
  Bytes wmf;
  const unsigned placeable[] = {0xCDD7, 0x9AC6, 0, 0, 0, width, height, 72, 0, 0};
  unsigned checksum = 0;
  for (int i = 0; i < 10; ++i) checksum ^= placeable[i];
  for (unsigned w : placeable) PutLe16(wmf, w);
  PutLe16(wmf, checksum);
  const unsigned totalWords = 9 + static_cast<unsigned>(records.size() / 2);
  for (unsigned w : {1u, 9u, 0x300u, totalWords & 0xFFFF, totalWords >> 16, 1u, 7u, 0u, 0u})
    PutLe16(wmf, w);
  wmf.insert(wmf.end(), records.begin(), records.end());
  return wmf;
}

Bytes RedMetafile() { return Metafile(100, 50, 1); }

struct Kind {
  const char* name;
  Bytes (*make)();
  int format;
  int bits;
  int width, height;
  // Pixels and the colours they must have (within `tolerance` a channel).
  std::vector<std::pair<std::pair<int, int>, Colour>> pixels;
  int tolerance;
};

int ChannelDistance(Colour a, Colour b) {
  int worst = 0;
  for (int s = 0; s < 24; s += 8)
    worst = std::max(
        worst, std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)));
  return worst;
}

const std::vector<std::pair<std::pair<int, int>, Colour>> kHalves = {
    {{0, 0}, kRed}, {{2, 3}, kRed}, {{3, 0}, kBlue}, {{5, 3}, kBlue}};

TEST(OutsideKinds, EachKindIsReadWithItsSizeDepthAndPixels) {
  const Kind kinds[] = {
      {"PPM binary",
       [] {
         Bytes b = FromText("P6\n6 4\n255\n");
         const auto rgb = HalvesRgb();
         b.insert(b.end(), rgb.begin(), rgb.end());
         return b;
       },
       kFormatPpmBinary, 24, 6, 4, kHalves, 0},
      {"PGM text",
       [] { return FromText("P2\n# grey\n3 1\n255\n0 128 255\n"); },
       kFormatPgmAscii,
       8,
       3,
       1,
       {{{0, 0}, kBlack}, {{1, 0}, 0x808080}, {{2, 0}, kWhite}},
       0},
      {"PBM binary",
       [] {
         Bytes b = FromText("P4\n8 2\n");
         b.insert(b.end(), {0xF0, 0x0F});  // 1 is black
         return b;
       },
       kFormatPbmBinary,
       1,
       8,
       2,
       {{{0, 0}, kBlack}, {{7, 0}, kWhite}, {{0, 1}, kWhite}, {{7, 1}, kBlack}},
       0},
      {"PBM text",
       [] { return FromText("P1\n3 1\n1 0 1\n"); },
       kFormatPbmAscii,
       1,
       3,
       1,
       {{{0, 0}, kBlack}, {{1, 0}, kWhite}},
       0},
      {"XPM",
       [] {
         return FromText(
             "/* XPM */\nstatic char *t[] = {\n\"6 4 3 1\",\n\"r c #FF0000\",\n\"b c "
             "#0000FF\",\n\". c None\",\n\"rrrbbb\",\n\"rrrbbb\",\n\"rrrbbb\",\n\"rr.bbb\"};\n");
       },
       kFormatXpm,
       24,
       6,
       4,
       {{{0, 0}, kRed}, {{5, 3}, kBlue}, {{2, 3}, kWhite}},
       0},
      {"XBM",
       [] {
         return FromText(
             "#define t_width 8\n#define t_height 2\nstatic char t_bits[] = {\n  0x0F, 0xF0};\n");
       },
       kFormatXbm,
       1,
       8,
       2,
       {{{0, 0}, kBlack}, {{7, 0}, kWhite}, {{0, 1}, kWhite}, {{7, 1}, kBlack}},
       0},
      {"SGI", [] { return WrittenByLibrary("SGI"); }, kFormatSgiRle, 24, 6, 4, kHalves, 0},
      {"XWD", [] { return WrittenByLibrary("XWD"); }, kFormatXwd, 24, 6, 4, kHalves, 0},
      {"PICT", [] { return WrittenByLibrary("PICT"); }, kFormatPict, 24, 6, 4, kHalves, 0},
      // PhotoCD holds its fixed sizes (the base picture 768 x 512) in YCC:
      // the small picture sits in the middle of a light page.
      {"PhotoCD",
       [] { return WrittenByLibrary("PCD"); },
       kFormatPhotoCd,
       24,
       768,
       512,
       {{{100, 100}, kWhite}, {{384, 256}, kBlue}},
       60},
      {"Windows metafile", RedMetafile, kFormatWmf, 24, 100, 50, {{{50, 25}, kRed}}, 8},
      {"DICOM grey",
       [] { return Dicom(1); },
       kFormatDicomGrey,
       8,
       6,
       4,
       {{{0, 0}, kBlack}, {{5, 3}, kWhite}},
       1},
      {"DICOM colour", [] { return Dicom(3); }, kFormatDicomColour, 24, 6, 4, kHalves, 0},
      {"WordPerfect graphics",
       [] { return WordPerfect(); },
       kFormatWordPerfect,
       8,
       8,
       4,
       {{{0, 0}, kWhite}, {{7, 0}, kBlack}, {{0, 3}, kBlack}, {{7, 3}, kWhite}},
       0},
      {"Group 3 fax",
       Fax,
       kFormatFaxG3,
       1,
       1728,
       30,
       {{{800, 15}, kBlack}, {{800, 5}, kWhite}, {{100, 15}, kWhite}, {{1200, 15}, kWhite}},
       0},
      {"MacPaint",
       MacPaint,
       kFormatMacPaint,
       1,
       576,
       720,
       {{{300, 150}, kBlack}, {{100, 150}, kWhite}, {{300, 50}, kWhite}},
       0},
      {"CALS raster",
       [] { return Cals(); },
       kFormatCals,
       1,
       64,
       32,
       {{{10, 10}, kBlack}, {{50, 20}, kWhite}},
       0},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const Bytes file = kind.make();
    ASSERT_FALSE(file.empty());
    FileInfo info;
    ASSERT_EQ(kOk, GetMemoryInfo(file.data(), file.size(), 1, info));
    EXPECT_EQ(kind.format, info.format);
    EXPECT_EQ(kind.bits, info.bits);
    EXPECT_EQ(kind.width, info.width);
    EXPECT_EQ(kind.height, info.height);
    EXPECT_EQ(1, info.pageCount);
    CImage image;
    ASSERT_EQ(kOk, LoadMemory(file.data(), file.size(), 0, 1, image));
    EXPECT_EQ(kind.bits, image.Bits());
    ASSERT_EQ(kind.width, image.Width());
    ASSERT_EQ(kind.height, image.Height());
    for (const auto& [at, colour] : kind.pixels) {
      EXPECT_LE(ChannelDistance(colour, PixelColour(image, at.first, at.second)), kind.tolerance)
          << at.first << "," << at.second << ": " << std::hex
          << PixelColour(image, at.first, at.second);
    }
    EXPECT_EQ(kErrBadPage, LoadMemory(file.data(), file.size(), 0, 2, image));
  }
}

TEST(OutsideKinds, EpsFilesAreWrittenAndReadBack) {
  // EPS holds grey; read back at the resolution it was written with.
  // 50 x 25 pixels at 300 dpi are whole points (12 x 6), so the page comes
  // back at the same size.
  CImage grey = testing::MakeImage(0, 50, 25);
  grey.SetResolution(300, 300);
  Bytes eps;
  ASSERT_EQ(kOk, SaveMemory(grey, kFormatEps, 0, 0, eps));
  ASSERT_GT(eps.size(), 20u);
  EXPECT_EQ(0, std::memcmp(eps.data(), "%!PS-Adobe-", 11));
  FileInfo info;
  ASSERT_EQ(kOk, GetMemoryInfo(eps.data(), eps.size(), 1, info));
  EXPECT_EQ(kFormatEps, info.format);
  EXPECT_EQ(grey.Width(), info.width);
  EXPECT_EQ(grey.Height(), info.height);
  CImage back;
  ASSERT_EQ(kOk, LoadMemory(eps.data(), eps.size(), 0, 1, back));
  CImage expected = grey;
  EXPECT_LE(testing::MeanDifference(expected, back), 2.0);
}

TEST(OutsideKinds, AnEpsPageIsRenderedWithinItsBox) {
  const Bytes eps = FromText(
      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 36\n%%EndComments\n"
      "1 0 0 setrgbcolor 0 0 36 36 rectfill\n0 0 1 setrgbcolor 36 0 36 36 rectfill\n"
      "showpage\n");
  FileInfo info;
  ASSERT_EQ(kOk, GetMemoryInfo(eps.data(), eps.size(), 1, info));
  EXPECT_EQ(kFormatEps, info.format);
  EXPECT_EQ(300, info.width);  // one inch at 300 dpi
  EXPECT_EQ(150, info.height);
  CImage page;
  ASSERT_EQ(kOk, LoadMemory(eps.data(), eps.size(), 0, 1, page));
  ASSERT_EQ(300, page.Width());
  ASSERT_EQ(150, page.Height());
  EXPECT_EQ(300, page.XResolution());
  EXPECT_EQ(kRed, PixelColour(page, 75, 75));
  EXPECT_EQ(kBlue, PixelColour(page, 225, 75));
}

TEST(OutsideKinds, HostileFilesAreRefused) {
  quillary::testing::CTempFolder folder;
  const std::string secret = folder.Posix("secret.txt");
  FILE* f = std::fopen(secret.c_str(), "w");
  ASSERT_NE(nullptr, f);
  std::fputs("secret", f);
  std::fclose(f);
  const struct {
    const char* name;
    Bytes file;
    int result;
  } cases[] = {
      // Far more pixels than these kinds may have: refused from the header,
      // before anything is decoded.
      {"huge XPM",
       FromText("/* XPM */\nstatic char *t[] = {\n\"100000 100000 1 1\",\n\"r c #FF0000\",\n};\n"),
       kErrImageTooLarge},
      {"huge EPS",
       FromText("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 900000 900000\nshowpage\n"),
       kErrImageTooLarge},
      {"EPS without a box", FromText("%!PS-Adobe-3.0 EPSF-3.0\nshowpage\n"), kErrFileCorrupt},
      // The page may not read a file.
      {"EPS reading a file",
       FromText("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n(" + secret +
                ") (r) file 100 string readstring pop pop\nshowpage\n"),
       kErrFileCorrupt},
      {"truncated PPM", FromText("P6\n600 400\n255\nabc"), kErrFileCorrupt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CImage image;
    EXPECT_EQ(c.result, LoadMemory(c.file.data(), c.file.size(), 0, 1, image));
  }
}

// A page the reader draws for as long as it may: a PostScript loop.
const Bytes kLoopingEps = FromText("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n{ } loop\n");

TEST(OutsideKinds, SizesComeFromTheHeaderWithoutReadingThePixels) {
  // Files whose headers are whole and whose pixels are cut off or
  // damaged: the size is answered from the header alone, and only the
  // load finds the damage.
  auto cut = [](Bytes b, std::size_t keep) {
    b.resize(keep);
    return b;
  };
  Bytes metafile = RedMetafile();
  metafile.resize(22 + 18);  // the placeable header and the metafile's own, no records
  Bytes photoshop{'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0x0B, 0xB8};
  photoshop.insert(photoshop.end(), {0, 0, 0x0F, 0xA0});  // 3000 rows of 4000
  photoshop.insert(photoshop.end(), {0, 8, 0, 3});
  const struct {
    const char* name;
    Bytes file;
    int format, width, height, bits;
  } cases[] = {
      {"metafile", metafile, kFormatWmf, 100, 50, 24},
      {"Photoshop", photoshop, kFormatPsd, 4000, 3000, 24},
      {"SGI", cut(WrittenByLibrary("SGI"), 520), kFormatSgiRle, 6, 4, 24},
      {"PhotoCD", cut(WrittenByLibrary("PCD"), 4096), kFormatPhotoCd, 768, 512, 24},
      {"X window dump", cut(WrittenByLibrary("XWD"), 120), kFormatXwd, 6, 4, 24},
      {"PPM", FromText("P6\n600 400\n255\nabc"), kFormatPpmBinary, 600, 400, 24},
      {"DICOM", cut(Dicom(1, 3000, 2000), 300), kFormatDicomGrey, 2000, 3000, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileInfo info;
    ASSERT_EQ(kOk, GetMemoryInfo(c.file.data(), c.file.size(), 1, info));
    EXPECT_EQ(c.format, info.format);
    EXPECT_EQ(c.width, info.width);
    EXPECT_EQ(c.height, info.height);
    EXPECT_EQ(c.bits, info.bits);
    CImage image;
    EXPECT_NE(kOk, LoadMemory(c.file.data(), c.file.size(), 0, 1, image));
  }
}

// The reader program in a folder of the test's own: a script that runs
// `lines` first, then the real one.
class WrappedReader {
 public:
  explicit WrappedReader(const std::string& lines) {
    const char* real = std::getenv("QUILLARY_PROGRAM_DIR");
    m_real = real ? real : "";
    const std::string script = m_folder.Posix("quillpict");
    std::ofstream out(script);
    out << "#!/bin/sh\n" << lines << "\nexec '" << m_real << "/quillpict' \"$@\"\n";
    out.close();
    chmod(script.c_str(), 0755);
    setenv("QUILLARY_PROGRAM_DIR", m_folder.Posix().c_str(), 1);
  }
  ~WrappedReader() { setenv("QUILLARY_PROGRAM_DIR", m_real.c_str(), 1); }

 protected:
  std::string Posix(const std::string& name) const { return m_folder.Posix(name); }

 private:
  quillary::testing::CTempFolder m_folder;
  std::string m_real;
};

// The reader noting each start.
class CountedReader : public WrappedReader {
 public:
  CountedReader() : WrappedReader("echo \"$1 $2\" >> \"$(dirname \"$0\")/runs\"") {}
  // The reader's starts so far ("read PNM" ...).
  std::vector<std::string> Runs() const {
    std::ifstream in(Posix("runs"));
    std::vector<std::string> runs;
    for (std::string line; std::getline(in, line);) runs.push_back(line);
    return runs;
  }
};

TEST(OutsideKinds, AFileIsReadOnceHoweverOftenItIsAskedAbout) {
  CountedReader reader;
  // A kind whose header holds the size: the reader runs for the pixels only.
  Bytes ppm = FromText("P6\n6 4\n255\n");
  const auto rgb = HalvesRgb();
  ppm.insert(ppm.end(), rgb.begin(), rgb.end());
  // Kinds whose size is known once their pages are read: read once for
  // the size, and that page is the one loaded.
  // (Files of their own: the other tests' are known already.)
  Bytes wpg = WordPerfect(129), fax = Fax();
  fax.push_back(0);
  for (const Bytes* file : {&ppm, &wpg, &fax}) {
    FileInfo info;
    for (int page : {1, 4000, 0})
      ASSERT_EQ(kOk, GetMemoryInfo(file->data(), file->size(), page, info));
    CImage image;
    ASSERT_EQ(kOk, LoadMemory(file->data(), file->size(), 0, 1, image));
    EXPECT_EQ(info.width, image.Width());
  }
  // Raw fax is read here, without the reader.
  EXPECT_EQ((std::vector<std::string>{"read PNM", "read WPG"}), reader.Runs());
  // A file that could not be read is not read again for the same question.
  const Bytes damaged = FromText("P6\n600 401\n255\nabc");
  CImage image;
  EXPECT_EQ(kErrFileCorrupt, LoadMemory(damaged.data(), damaged.size(), 0, 1, image));
  EXPECT_EQ(kErrFileCorrupt, LoadMemory(damaged.data(), damaged.size(), 0, 1, image));
  EXPECT_EQ(3u, reader.Runs().size());
}

// The reader with an eighth of the processor time the program gives it (a
// second for a small EPS page), which from its second start on uses a
// second of processor time before it reads: as a read the machine's load
// makes slower than the one before.
class SlowerLaterReader : public WrappedReader {
 public:
  SlowerLaterReader()
      : WrappedReader(
            "dir=$(dirname \"$0\")\n"
            "verb=$1 kind=$2 seconds=$(($3 / 8))\n"
            "shift 3\n"
            "set -- \"$verb\" \"$kind\" \"$seconds\" \"$@\"\n"
            "if [ -e \"$dir/started\" ]; then\n"
            "  while :; do\n"
            "    i=0; while [ $i -lt 20000 ]; do i=$((i+1)); done\n"
            "    times > \"$dir/times\"; read used rest < \"$dir/times\"\n"
            "    case $used in 0m0.*) ;; *) break ;; esac\n"
            "  done\n"
            "fi\n"
            ": > \"$dir/started\"") {}
};

// A file read whole is read again, however much longer a later read of it
// takes than its kind's bound for its pixels (up to what the kind may take
// at the pixel bound); other bytes are held to their own bound.
TEST(OutsideKinds, AFileReadWholeIsReadAgainWhenALaterReadTakesLonger) {
  SlowerLaterReader reader;
  const Bytes page = FromText(
      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%Title: read again\n"
      "0 0 5 5 rectfill\nshowpage\n");
  CImage image;
  ASSERT_EQ(kOk, LoadMemory(page.data(), page.size(), 0, 1, image));
  EXPECT_EQ(kOk, LoadMemory(page.data(), page.size(), 0, 1, image));
  const Bytes other = FromText(
      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%Title: read first\n"
      "0 0 5 5 rectfill\nshowpage\n");
  EXPECT_EQ(kErrTooSlow, LoadMemory(other.data(), other.size(), 0, 1, image));
}

TEST(OutsideKinds, AReadLongerThanItsKindNeedsIsStopped) {
  // A page that draws for ever ends at the reader's processor time for
  // EPS pages, told apart from a damaged file.
  CImage image;
  EXPECT_EQ(kErrTooSlow, LoadMemory(kLoopingEps.data(), kLoopingEps.size(), 0, 1, image));
}

// A run-length SGI picture of `side` x `side` pixels of one colour, each
// row of each channel stored on its own.
Bytes LargeSgi(unsigned side) {
  auto be16 = [](Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
  };
  auto be32 = [&](Bytes& b, std::uint32_t v) {
    be16(b, v >> 16);
    be16(b, v & 0xFFFF);
  };
  Bytes header;
  be16(header, 474);    // magic
  header.push_back(1);  // run-length
  header.push_back(1);  // a byte a sample
  be16(header, 3);
  be16(header, side);
  be16(header, side);
  be16(header, 3);
  be32(header, 0);
  be32(header, 255);
  header.resize(512, 0);
  const std::uint8_t colour[3] = {200, 100, 50};
  std::vector<Bytes> rows(3);
  for (int z = 0; z < 3; ++z) {
    for (unsigned left = side; left > 0;) {
      const unsigned run = std::min(left, 127u);
      rows[z].push_back(static_cast<std::uint8_t>(run));
      rows[z].push_back(colour[z]);
      left -= run;
    }
    rows[z].push_back(0);
  }
  const std::size_t tables = 2 * 4 * static_cast<std::size_t>(side) * 3;
  Bytes starts, lengths, data;
  std::size_t at = header.size() + tables;
  for (int z = 0; z < 3; ++z)
    for (unsigned y = 0; y < side; ++y) {
      be32(starts, static_cast<std::uint32_t>(at));
      be32(lengths, static_cast<std::uint32_t>(rows[z].size()));
      data.insert(data.end(), rows[z].begin(), rows[z].end());
      at += rows[z].size();
    }
  Bytes file = header;
  file.insert(file.end(), starts.begin(), starts.end());
  file.insert(file.end(), lengths.begin(), lengths.end());
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

// A binary PBM picture of `side` x `side` pixels in stripes.
Bytes LargePbm(unsigned side) {
  Bytes file = FromText("P4\n" + std::to_string(side) + " " + std::to_string(side) + "\n");
  const std::size_t row = (side + 7) / 8;
  for (unsigned y = 0; y < side; ++y) file.insert(file.end(), row, y % 16 < 8 ? 0xF0 : 0x00);
  return file;
}

// A sound picture at the pixel bound is given the processor time its
// pixels need, whatever a small one of its kind needs.
TEST(OutsideKinds, ASoundPictureAtThePixelBoundIsRead) {
  constexpr unsigned kSide = 11000;
  const struct {
    const char* name;
    Bytes (*make)();
    int format;
  } cases[] = {
      {"Windows metafile", [] { return Metafile(kSide, kSide, 1); }, kFormatWmf},
      {"SGI", [] { return LargeSgi(kSide); }, kFormatSgiRle},
      {"PBM", [] { return LargePbm(kSide); }, kFormatPbmBinary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = c.make();
    FileInfo info;
    ASSERT_EQ(kOk, GetMemoryInfo(file.data(), file.size(), 1, info));
    EXPECT_EQ(c.format, info.format);
    CImage image;
    ASSERT_EQ(kOk, LoadMemory(file.data(), file.size(), 0, 1, image));
    EXPECT_EQ(static_cast<int>(kSide), image.Width());
    EXPECT_EQ(static_cast<int>(kSide), image.Height());
  }
}

TEST(OutsideKinds, AReadEndedByItsProcessorTimeIsTooSlowWhateverTheLibraryMakesOfIt) {
  // A small metafile that fills its page over and over: the library turns
  // the end of the processor time into an exit code of its own.
  const Bytes wmf = Metafile(1000, 1000, 200000);
  CImage image;
  EXPECT_EQ(kErrTooSlow, LoadMemory(wmf.data(), wmf.size(), 0, 1, image));
}

TEST(OutsideKinds, AReaderThatStopsWorkingIsEndedAsTooSlow) {
  // It stops before it becomes the real one, as a reader waiting for what
  // will not come.
  WrappedReader reader("kill -STOP $$");
  const Bytes ppm = FromText("P6\n1 1\n255\nabc");
  CImage image;
  EXPECT_EQ(kErrTooSlow, LoadMemory(ppm.data(), ppm.size(), 0, 1, image));
}

TEST(OutsideKinds, AReadOnTheWindowsThreadLetsItAnswerAndCanBeCancelled) {
  int calls = 0;
  SetReaderWait([&calls] { return ++calls < 5; });
  CImage image;
  const Bytes looping =
      FromText("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 20\n{ 1 pop } loop\n");
  EXPECT_EQ(kErrCancelled, LoadMemory(looping.data(), looping.size(), 0, 1, image));
  EXPECT_EQ(5, calls);
  // Another thread's read does not call this thread's wait.
  calls = 0;
  Bytes ppm = FromText("P6\n6 4\n255\n");
  const auto rgb = HalvesRgb();
  ppm.insert(ppm.end(), rgb.begin(), rgb.end());
  int result = -1;
  std::thread other([&] { result = LoadMemory(ppm.data(), ppm.size(), 0, 1, image); });
  other.join();
  EXPECT_EQ(kOk, result);
  EXPECT_EQ(0, calls);
  SetReaderWait(nullptr);
}

TEST(OutsideKinds, HostileFilesOfTheNewKindsAreRefused) {
  Bytes wpgHuge = WordPerfect();
  wpgHuge[16 + 2 + 6 + 2] = 0xFF;  // the bitmap: 65535 x 65535
  wpgHuge[16 + 2 + 6 + 3] = 0xFF;
  wpgHuge[16 + 2 + 6 + 4] = 0xFF;
  wpgHuge[16 + 2 + 6 + 5] = 0xFF;
  const Bytes dicom = Dicom(1);
  Bytes faxJunk = Fax();
  for (std::size_t i = 12; i < faxJunk.size(); ++i) faxJunk[i] = static_cast<std::uint8_t>(i * 37);
  const struct {
    const char* name;
    Bytes file;
    int result;
  } cases[] = {
      {"DICOM of 60000 x 60000", Dicom(1, 60000, 60000), kErrImageTooLarge},
      {"DICOM without its size", Bytes(dicom.begin(), dicom.begin() + 140), kErrFileCorrupt},
      {"CALS of 60000 x 60000", Cals("060000,060000"), kErrImageTooLarge},
      // Found by the library, before or while it decodes.
      {"WordPerfect bitmap of 65535 x 65535", wpgHuge, 0},
      {"fax of noise", faxJunk, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CImage image;
    const int result = LoadMemory(c.file.data(), c.file.size(), 0, 1, image);
    if (c.result != 0) {
      EXPECT_EQ(c.result, result);
    } else {
      EXPECT_TRUE(result == kErrFileCorrupt || result == kErrFormatUnknown ||
                  result == kErrImageTooLarge)
          << result;
    }
  }
}

}  // namespace
}  // namespace platform::imaging
