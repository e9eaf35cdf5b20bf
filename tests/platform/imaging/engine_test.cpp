// Loading and saving files, bad input, geometry, depth and colour operations.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/fs/fileapi.h"
#include "platform/fs/internal.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/format.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/imaging/result.h"
#include "platform/imaging/scan_cleanup.h"
#include "test_images.h"
#include "tests/support/without_file_rights.h"

namespace platform::imaging {
namespace {

namespace fs = std::filesystem;
using testing::MakeImage;
using testing::MaxDifference;
using testing::MeanDifference;

// Gives each test a folder of its own under /tmp, made before the test and removed after it, so
// tests cannot see each other's files.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/imaging-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_dir = tmpl;
  }
  void TearDown() override {
    // With an error code the calls below do not throw, so a failed clean-up does not fail the
    // test.
    std::error_code ec;
    // The folder needs its write right back before its content can be deleted.
    fs::permissions(m_dir, fs::perms::owner_all, ec);
    fs::remove_all(m_dir, ec);
  }
  std::string Path(const std::string& name) const { return (m_dir / name).string(); }
  static std::vector<std::uint8_t> Bytes(const std::string& path) {
    // A file that cannot be opened reads as empty.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void Write(const std::string& path, const std::vector<std::uint8_t>& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
  }
  fs::path m_dir;
};

using Files = TempDir;

TEST_F(Files, MultiPageTiffAppendAndPageCount) {
  std::string path = Path("pages.tif");
  // The pages differ in depth and size, so a page returned in the wrong place would be noticed.
  CImage pages[] = {MakeImage(1, 40, 30), MakeImage(8, 20, 10), MakeImage(24, 33, 17)};
  int formats[] = {kFormatTiffG4, kFormatTiffLzw, kFormatTiff};
  // The last argument, page mode 1, adds a page. On the first round no file exists yet, and the
  // save creates it.
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(SaveFile(path, pages[i], formats[i], pages[i].Bits(), 0, 1), kOk) << i;

  // A page number past the end still answers with the count.
  FileInfo info;
  ASSERT_EQ(GetFileInfo(path, 4000, info), kOk);
  EXPECT_EQ(info.pageCount, 3);
  ASSERT_EQ(GetFileInfo(path, 2, info), kOk);
  // Page numbers start at 1, so page 2 is `pages[1]`: 20 x 10 pixels, 8 bits, LZW.
  EXPECT_EQ(info.format, kFormatTiffLzw);
  EXPECT_EQ(info.width, 20);
  EXPECT_EQ(info.bits, 8);

  for (int i = 0; i < 3; ++i) {
    CImage page;
    // A bits argument of 0 keeps the depth that the file has. All three formats are lossless, so
    // not one pixel may differ.
    ASSERT_EQ(LoadFile(path, 0, i + 1, page), kOk);
    EXPECT_EQ(MaxDifference(pages[i], page), 0) << "page " << i + 1;
  }
  // Page mode 0 starts the file again.
  ASSERT_EQ(SaveFile(path, pages[0], kFormatTiffG4, 1, 0, 0), kOk);
  // The count drops from three to one, which shows that the old pages are gone.
  ASSERT_EQ(GetFileInfo(path, 4000, info), kOk);
  EXPECT_EQ(info.pageCount, 1);
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Adding a page never replaces a file that holds something else, or that
// cannot be read, with that one page.
TEST_F(Files, AddingAPageKeepsAFileItCannotExtend) {
  CImage page = MakeImage(1, 40, 30);
  // The name says TIFF but the content is a JPEG: what the file holds decides, not its extension.
  std::string jpeg = Path("photo.tif");
  CImage photo = MakeImage(24, 20, 10);
  ASSERT_EQ(SaveFile(jpeg, photo, kFormatJpeg, 24, 20, 0), kOk);
  const std::vector<std::uint8_t> before = ReadFileBytes(jpeg);
  EXPECT_EQ(SaveFile(jpeg, page, kFormatTiffG4, 1, 0, 1), kErrFormatUnknown);
  EXPECT_EQ(ReadFileBytes(jpeg), before);

  // A file that may be written but not read.
  std::string locked = Path("locked.tif");
  ASSERT_EQ(SaveFile(locked, page, kFormatTiffG4, 1, 0, 0), kOk);
  // Leaves the owner the right to write but not to read.
  ASSERT_EQ(chmod(locked.c_str(), 0200), 0);
  {
    // Permission bits do not hold back root, so the save has to run without those rights.
    // Dropped() confirms that this worked; otherwise the check below would prove nothing.
    quillary::testing::CWithoutFileRights ordinaryUser;
    ASSERT_TRUE(ordinaryUser.Dropped());
    // Any error will do here, as long as the save does not report success.
    EXPECT_NE(SaveFile(locked, page, kFormatTiffG4, 1, 0, 1), kOk);
  }
  // The page count can be read only once the file is readable again.
  ASSERT_EQ(chmod(locked.c_str(), 0600), 0);
  FileInfo lockedInfo;
  ASSERT_EQ(GetFileInfo(locked, 4000, lockedInfo), kOk);
  EXPECT_EQ(lockedInfo.pageCount, 1);

  // An empty file has nothing to keep: the page starts it.
  std::string empty = Path("empty.tif");
  { std::ofstream touch(empty); }
  ASSERT_EQ(SaveFile(empty, page, kFormatTiffG4, 1, 0, 1), kOk);
  FileInfo info;
  ASSERT_EQ(GetFileInfo(empty, 4000, info), kOk);
  EXPECT_EQ(info.pageCount, 1);
}

// Damaged and impossible files; `held` must survive every failed load.
TEST_F(Files, BadInputFailsAndKeepsTheHeldImage) {
  CImage big = MakeImage(24, 300, 200);
  std::vector<std::uint8_t> jpeg, g4, png, bmp, gif, tiff;
  ASSERT_EQ(SaveMemory(big, kFormatJpeg, 24, 20, jpeg), kOk);
  ASSERT_EQ(SaveMemory(big, kFormatTiffG4, 1, 0, g4), kOk);
  ASSERT_EQ(SaveMemory(big, kFormatPng, 24, 0, png), kOk);
  ASSERT_EQ(SaveMemory(big, kFormatBmp, 24, 0, bmp), kOk);
  ASSERT_EQ(SaveMemory(big, kFormatGif, 8, 0, gif), kOk);
  ASSERT_EQ(SaveMemory(big, kFormatTiffLzw, 24, 0, tiff), kOk);
  // Takes its vector by value, so the whole file stays available for further cases. `keep` is the
  // fraction that remains.
  auto cut = [](std::vector<std::uint8_t> v, double keep) {
    v.resize(static_cast<std::size_t>(v.size() * keep));
    return v;
  };
  // Flips bits in up to 64 bytes. XOR with a nonzero value changes every byte it touches, whatever
  // was there before.
  auto scribble = [](std::vector<std::uint8_t> v, std::size_t from) {
    for (std::size_t i = from; i < v.size() && i < from + 64; ++i) v[i] ^= 0x5A;
    return v;
  };
  // A bitmap header claiming 50000 x 50000 pixels (more than 2^31).
  std::vector<std::uint8_t> huge = bmp;
  // A bitmap stores its width at offset 18 and its height at 22, low byte first: 0x50 0xC3 is
  // 0xC350, or 50000. The product, 2,500,000,000, is above 2^31 = 2,147,483,648.
  huge[18] = 0x50, huge[19] = 0xC3, huge[20] = 0, huge[21] = 0;
  huge[22] = 0x50, huge[23] = 0xC3, huge[24] = 0, huge[25] = 0;
  // A bitmap of zero width.
  std::vector<std::uint8_t> empty = bmp;
  empty[18] = empty[19] = empty[20] = empty[21] = 0;

  // The expected result holds for loading from a file and from memory alike.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> data;
    int result;
  } cases[] = {
      {"truncated jpeg", cut(jpeg, 0.5), kErrFileCorrupt},
      {"truncated g4 tiff", cut(g4, 0.6), kErrFileCorrupt},
      {"truncated lzw tiff", cut(tiff, 0.5), kErrFileCorrupt},
      {"truncated png", cut(png, 0.7), kErrFileCorrupt},
      {"truncated bmp", cut(bmp, 0.9), kErrFileCorrupt},
      {"truncated gif", cut(gif, 0.5), kErrFileCorrupt},
      {"scribbled png", scribble(png, 40), kErrFileCorrupt},
      {"header only jpeg", cut(jpeg, 0.02), kErrFileCorrupt},
      {"too many pixels", huge, kErrImageTooLarge},
      {"zero width", empty, kErrFileCorrupt},
      {"empty file", {}, kErrFileCorrupt},
      {"not an image",
       {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'},
       kErrFormatUnknown},
  };
  for (const Case& c : cases) {
    // Small and 4 bits deep, quite unlike the 300 x 200 source, so even a partly loaded picture
    // would show.
    CImage held = MakeImage(4, 9, 7);
    CImage before = held;
    // The extension names no format, so the loader has only the content to go by.
    std::string path = Path("bad.img");
    Write(path, c.data);
    EXPECT_EQ(LoadFile(path, 0, 1, held), c.result) << c.name;
    EXPECT_EQ(LoadMemory(c.data.data(), c.data.size(), 0, 1, held), c.result) << c.name;
    // The depth is checked as well as the colours, since an image could change depth and still
    // look the same.
    EXPECT_EQ(held.Bits(), 4) << c.name;
    EXPECT_EQ(MaxDifference(before, held), 0) << c.name;
  }
}

TEST_F(Files, PageBeyondTheFileIsRefused) {
  std::string path = Path("two.tif");
  CImage img = MakeImage(1);
  ASSERT_EQ(SaveFile(path, img, kFormatTiffG4, 1, 0, 1), kOk);
  ASSERT_EQ(SaveFile(path, img, kFormatTiffG4, 1, 0, 1), kOk);
  CImage held = MakeImage(8);
  // Loading is stricter than GetFileInfo, which accepts page 4000 to report the count.
  EXPECT_EQ(LoadFile(path, 0, 3, held), kErrBadPage);
  EXPECT_EQ(held.Bits(), 8);
  CImage jpegHeld;
  std::vector<std::uint8_t> jpeg;
  ASSERT_EQ(SaveMemory(MakeImage(24), kFormatJpeg, 24, 0, jpeg), kOk);
  // A JPEG holds a single page, so page 2 is refused and the target stays empty.
  EXPECT_EQ(LoadMemory(jpeg.data(), jpeg.size(), 0, 2, jpegHeld), kErrBadPage);
  EXPECT_TRUE(jpegHeld.Empty());
}

TEST_F(Files, MissingFilesAndFolders) {
  CImage img;
  FileInfo info;
  EXPECT_EQ(LoadFile(Path("none.png"), 0, 1, img), kErrFileNotFound);
  EXPECT_EQ(GetFileInfo(Path("none.png"), 1, info), kErrFileNotFound);
  // A folder in place of a file gives the same result as a missing file.
  EXPECT_EQ(LoadFile(m_dir.string(), 0, 1, img), kErrFileNotFound);
  // Saving does not create missing parent folders.
  EXPECT_EQ(SaveFile(Path("no/such/dir.png"), MakeImage(8), kFormatPng, 8, 0, 0), kErrFileNotFound);
}

TEST_F(Files, CancelledSaveLeavesTheEarlierFileAlone) {
  CImage img = MakeImage(24, 200, 100);
  std::string path = Path("keep.bmp");
  ASSERT_EQ(SaveFile(path, img, kFormatBmp, 24, 0, 0), kOk);
  std::vector<std::uint8_t> before = Bytes(path);
  int calls = 0;
  // Returning false cancels: this happens at the third report, or sooner if a report reaches 50
  // percent.
  ProgressFn stop = [&](int percent) { return ++calls < 3 && percent < 50; };
  // The new image has another depth and format, so any byte of it in the old file would show up in
  // the comparison.
  EXPECT_EQ(SaveFile(path, MakeImage(8, 200, 100), kFormatPng, 8, 0, 0, &stop), kErrCancelled);
  EXPECT_EQ(Bytes(path), before);
  // No stray temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
}

// Saving again replaces the file by a new one renamed over it; the file keeps
// its permission bits and its hidden and system marks, wherever the file
// system keeps those (an extended attribute, else the layer's own store).
TEST_F(Files, SavingAgainKeepsPermissionsAndAttributes) {
  const std::string state = Path("state");
  const char* oldState = std::getenv("XDG_STATE_HOME");
  // Copied at once, because the pointer from getenv may not survive the setenv below.
  const std::string savedState = oldState ? oldState : "";
  // Moves the layer's own store into the temporary folder, which keeps the user's real one out of
  // the test.
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  // The first pass may use extended attributes. The second refuses them, so the marks have to go
  // to the layer's store.
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "own store" : "extended attribute");
    platform::fs::detail::SetExtendedAttributesRefused(refused);
    const std::string path = Path(refused ? "stored.png" : "xattr.png");
    ASSERT_EQ(SaveFile(path, MakeImage(24), kFormatPng, 24, 0, 0), kOk);
    std::string windows;
    // The attribute calls take a Windows path, while SaveFile and chmod take the native one.
    ASSERT_TRUE(platform::fs::ToWindowsPath(path, windows));
    const DWORD marks = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    ASSERT_TRUE(SetFileAttributes(windows.c_str(), marks));
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);

    // This second save makes a new file, which must take over the marks and the mode set above.
    ASSERT_EQ(SaveFile(path, MakeImage(8), kFormatPng, 8, 0, 0), kOk);
    EXPECT_EQ(GetFileAttributes(windows.c_str()) & marks, marks);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask removes the file type bits and leaves only the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    FileInfo info;
    ASSERT_EQ(GetFileInfo(path, 0, info), kOk);
    // The first save wrote 24 bits, so 8 shows that the new content has really arrived.
    EXPECT_EQ(info.bits, 8);
    if (refused) {
      // The store holds the file under its own name, nothing for the
      // temporary name it was written under.
      std::vector<std::uint8_t> store = Bytes(state + "/quillary/dosattrib");
      EXPECT_EQ(std::count(store.begin(), store.end(), '\n'), 1);
    }
  }
  // The setting outlasts the loop, so it is switched back for the tests that follow.
  platform::fs::detail::SetExtendedAttributesRefused(false);
  // A variable that was not set before is removed again, not left as an empty string.
  if (oldState) {
    setenv("XDG_STATE_HOME", savedState.c_str(), 1);
  } else {
    unsetenv("XDG_STATE_HOME");
  }
}

// Names up to the file system's limit of 255 bytes save like any other.
TEST_F(Files, NameNearTheLengthLimitSaves) {
  std::string name;
  // 83 characters of 3 bytes each make 249 bytes.
  for (int i = 0; i < 83; ++i) name += reinterpret_cast<const char*>(u8"\u66F8");  // 3 bytes each
  // The full names are 253 and 251 bytes long. That leaves 2 or 4 bytes, so a temporary name made
  // by adding a longer suffix would exceed the limit.
  for (const std::string& ext : {std::string(".png"), std::string(".p")}) {
    std::string path = Path(name + ext);
    ASSERT_LE(name.size() + ext.size(), 255u);
    CImage img = MakeImage(24);
    EXPECT_EQ(SaveFile(path, img, kFormatPng, 24, 0, 0), kOk) << ext;
    CImage back;
    ASSERT_EQ(LoadFile(path, 0, 1, back), kOk) << ext;
    EXPECT_EQ(MaxDifference(img, back), 0) << ext;
    // With the saved file gone, anything still in the folder must be a leftover of the save.
    fs::remove(path);
    EXPECT_TRUE(fs::is_empty(m_dir)) << "a temporary file was left beside " << ext;
  }
}

TEST_F(Files, RefusedFolderLeavesNoFile) {
  fs::create_directory(m_dir / "locked");
  // The folder can be listed and entered, but no file can be created in it.
  fs::permissions(m_dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  {
    // Root could write here despite the mode, so the save runs without file rights.
    quillary::testing::CWithoutFileRights ordinaryUser;
    ASSERT_TRUE(ordinaryUser.Dropped());
    EXPECT_EQ(SaveFile(Path("locked/x.png"), MakeImage(24), kFormatPng, 24, 0, 0),
              kErrAccessDenied);
  }
  EXPECT_FALSE(fs::exists(m_dir / "locked" / "x.png"));
}

// The storage code words these two results itself.
TEST(SaveErrors, FullAndReadOnlyMediaHaveTheirOwnResults) {
  EXPECT_EQ(ResultFromErrno(ENOSPC), kErrDiskFull);
  // A used-up quota is reported in the same way as a full disk.
  EXPECT_EQ(ResultFromErrno(EDQUOT), kErrDiskFull);
  EXPECT_EQ(ResultFromErrno(EROFS), kErrWriteProtected);
  // Fixes the numbers as well as the names, so renumbering the results fails here.
  EXPECT_EQ(kErrDiskFull, 20005);
  EXPECT_EQ(kErrWriteProtected, 20014);
}

TEST(Progress, ReportsAndCancelsALoad) {
  CImage img = MakeImage(24, 400, 300);
  std::vector<std::uint8_t> png;
  ASSERT_EQ(SaveMemory(img, kFormatPng, 24, 0, png), kOk);
  std::vector<int> seen;
  // Returning true lets the load go on, so all its reports are collected.
  ProgressFn record = [&](int p) {
    seen.push_back(p);
    return true;
  };
  CImage back;
  ASSERT_EQ(LoadMemory(png.data(), png.size(), 0, 1, back, &record), kOk);
  ASSERT_FALSE(seen.empty());
  // The same percentage may come twice, but progress must not go back, and the last report has to
  // be 100.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 100);

  CImage held = MakeImage(1);
  // Cancels at the first report of 30 percent or more.
  ProgressFn cancel = [](int p) { return p < 30; };
  EXPECT_EQ(LoadMemory(png.data(), png.size(), 0, 1, held, &cancel), kErrCancelled);
  // A cancelled load leaves the target as it was, like a failed one.
  EXPECT_EQ(held.Bits(), 1);
}

TEST(Load, BitsArgumentConverts) {
  std::vector<std::uint8_t> png;
  ASSERT_EQ(SaveMemory(MakeImage(24), kFormatPng, 24, 0, png), kOk);
  // The source has 24 bits, so this covers reducing and widening as well as keeping the depth.
  for (int bits : {1, 4, 8, 24, 32}) {
    CImage img;
    ASSERT_EQ(LoadMemory(png.data(), png.size(), bits, 1, img), kOk);
    EXPECT_EQ(img.Bits(), bits);
  }
}

// A large JPEG is checked at load and decoded lazily; a reduction from it
// matches one made from the full decode.
TEST(Load, LargeJpegReducesLikeTheFullDecode) {
  CImage src = MakeImage(24, 2400, 1000);
  std::vector<std::uint8_t> jpeg;
  ASSERT_EQ(SaveMemory(src, kFormatJpeg, 24, 2, jpeg), kOk);
  CImage lazy, full;
  ASSERT_EQ(LoadMemory(jpeg.data(), jpeg.size(), 0, 1, lazy), kOk);
  ASSERT_EQ(LoadMemory(jpeg.data(), jpeg.size(), 0, 1, full), kOk);
  EXPECT_EQ(lazy.Width(), 2400);
  EXPECT_EQ(lazy.Height(), 1000);
  // Only `full` is touched before resizing. Asking `lazy` for its pixels here would decode it too,
  // and both images would then take the same path.
  ASSERT_NE(full.GetPix(), nullptr);  // forces the full decode
  ASSERT_EQ(Resize(lazy, 237, 98, 2), kOk);
  ASSERT_EQ(Resize(full, 237, 98, 2), kOk);
  EXPECT_EQ(lazy.Width(), 237);
  EXPECT_EQ(lazy.Height(), 98);
  // Reducing during decoding and reducing afterwards do not round alike, so a small average
  // difference is allowed.
  EXPECT_LE(MeanDifference(lazy, full), 8.0);
}

// Angles are in hundredths of a degree, so 9000 is a quarter turn. In the cases below, flag 1 lets
// the image grow to hold the turned picture, and flag 0 keeps its size.
struct RotateCase {
  int hundredths, flags, width, height;
};

TEST(Geometry, RotateSizes) {
  // At 45 degrees both sides become (50 + 30) x 0.7071 = 56.6, rounded up to 57. A quarter turn
  // swaps 50 and 30, unless flag 0 holds the size.
  const RotateCase cases[] = {
      {9000, 1, 30, 50}, {18000, 1, 50, 30}, {27000, 1, 30, 50}, {-9000, 1, 30, 50},
      {4500, 1, 57, 57}, {4500, 0, 50, 30},  {9000, 0, 50, 30},  {36000, 1, 50, 30},
  };
  for (int bits : {1, 4, 8, 24}) {
    for (const RotateCase& c : cases) {
      CImage img = MakeImage(bits, 50, 30);
      ASSERT_EQ(Rotate(img, c.hundredths, c.flags, 0xFFFFFF), kOk);
      EXPECT_EQ(img.Width(), c.width) << bits << " bits, " << c.hundredths;
      EXPECT_EQ(img.Height(), c.height) << bits << " bits, " << c.hundredths;
      EXPECT_EQ(img.Bits(), bits);
    }
  }
}

TEST(Geometry, QuarterTurnIsClockwiseAndFillsWithTheColour) {
  CImage img;
  ASSERT_EQ(CImage::Create(4, 2, 24, img), kOk);
  ASSERT_EQ(Fill(img, 0xFFFFFF), kOk);
  // Leptonica keeps red in the highest byte of a pixel, while a Colour keeps it in the lowest. The
  // same red is therefore 0x0000FF when read back.
  pixSetPixel(img.GetPix(), 0, 0, 0xFF000000u);  // red at top left
  // The 4 x 2 image becomes 2 x 4. Its old top row is now the right column, so (0, 0) moves to (1,
  // 0).
  ASSERT_EQ(Rotate(img, 9000, 1, 0xFFFFFF), kOk);
  EXPECT_EQ(PixelColour(img, 1, 0), 0x0000FFu);  // now at top right
  // An eighth of a turn leaves corners uncovered: they take the fill colour.
  CImage grey = MakeImage(0, 40, 40);
  // The fill colour is green, but a grey image has to stay grey, so its corner takes a grey value
  // with equal red and green.
  ASSERT_EQ(Rotate(grey, 4500, 1, 0x00FF00), kOk);
  EXPECT_TRUE(grey.IsGreyscale());
  Colour corner = PixelColour(grey, 0, 0);
  EXPECT_EQ(corner & 0xFF, (corner >> 8) & 0xFF);
  CImage colour = MakeImage(24, 40, 40);
  ASSERT_EQ(Rotate(colour, 4500, 1, 0x00FF00), kOk);
  EXPECT_EQ(PixelColour(colour, 0, 0), 0x00FF00u);
}

// A 1-bit page reduced for a thumbnail averages its pixels: a fine black and
// white pattern is an even mid-grey, not stripes or a solid colour picked
// from it, whichever palette entry is black.
TEST(Geometry, ReducingABilevelPageAveragesToGrey) {
  // One-pixel patterns: any true average of them is mid-grey, and no pick
  // of pixels is.
  const struct {
    const char* pattern;
    int period;  // pixels
  } patterns[] = {{"checkerboard", 1}, {"stripes", 1}};
  for (const auto& p : patterns) {
    for (bool blackFirst : {true, false}) {
      CImage page;
      // A new 1-bit image has black as palette entry 0, as the solid page further down shows.
      ASSERT_EQ(CImage::Create(600, 840, 1, page), kOk);
      // Swaps the palette entries, so the same stored bits now show the opposite colours.
      if (!blackFirst) page.SetPalette({0xFFFFFF, 0x000000});
      Pix* pix = page.GetPix();
      for (int y = 0; y < 840; ++y)
        for (int x = 0; x < 600; ++x) {
          const bool checker = std::string(p.pattern) == "checkerboard";
          // The parity of x + y gives a checkerboard, and the parity of x alone gives upright
          // stripes.
          const int cell = checker ? x / p.period + y / p.period : x / p.period;
          pixSetPixel(pix, x, y, cell % 2);
        }
      // The thumbnail's steps: reduced to four times the size, made grey,
      // reduced again.
      CImage thumb = page;
      ASSERT_EQ(Resize(thumb, 400, 560, 2), kOk);
      // One bit cannot hold an average, so the reduction has to widen the page to 8 bits.
      EXPECT_EQ(thumb.Bits(), 8);
      ASSERT_EQ(ToGreyscale(thumb), kOk);
      ASSERT_EQ(Resize(thumb, 100, 140, 2), kOk);
      CImage direct = page;
      // 600 / 37 and 840 / 53 are not whole numbers, so the areas averaged do not line up with the
      // pattern.
      ASSERT_EQ(Resize(direct, 37, 53, 2), kOk);
      for (CImage* img : {&thumb, &direct}) {
        ASSERT_TRUE(img->IsGreyscale());
        int lowest = 255, highest = 0;
        for (int y = 0; y < img->Height(); ++y)
          for (int x = 0; x < img->Width(); ++x) {
            const int v = static_cast<int>(PixelColour(*img, x, y) & 0xFF);
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
          }
        // Allows 104 to 152 around mid-grey. Picked pixels would be 0 or 255 and fall far outside.
        EXPECT_GE(lowest, 128 - 24) << p.pattern << p.period << " " << img->Width();
        EXPECT_LE(highest, 128 + 24) << p.pattern << p.period << " " << img->Width();
      }
    }
  }

  // Solid pages keep their colour; enlarging keeps the bits.
  CImage black;
  ASSERT_EQ(CImage::Create(64, 64, 1, black), kOk);
  ASSERT_EQ(Resize(black, 8, 8, 2), kOk);
  EXPECT_EQ(PixelColour(black, 3, 3), 0u);
  ASSERT_EQ(CImage::Create(64, 64, 1, black), kOk);
  ASSERT_EQ(Fill(black, 0xFFFFFF), kOk);
  // Only the height shrinks here, and white must still come out as pure white.
  ASSERT_EQ(Resize(black, 64, 8, 2), kOk);
  EXPECT_EQ(PixelColour(black, 63, 7), 0xFFFFFFu);
}

TEST(Geometry, ResizeKeepsOrWidensTheDepth) {
  // Flag 2 averages when shrinking, and this needs more depth: 1 bit becomes 8 and a 4-bit palette
  // image becomes 24. Without the flag, or when enlarging a 1-bit image, the depth stays. The
  // source is 37 x 23.
  struct Case {
    int bits, flags, width, height, resultBits;
  } cases[] = {
      {1, 0, 10, 7, 1},    {1, 2, 100, 70, 1},  {1, 2, 10, 7, 8},  {0, 2, 10, 7, 8},
      {0, 2, 90, 60, 8},   {4, 0, 10, 7, 4},    {4, 2, 10, 7, 24}, {24, 2, 10, 7, 24},
      {24, 0, 74, 46, 24}, {32, 2, 12, 12, 32},
  };
  for (const Case& c : cases) {
    CImage img = MakeImage(c.bits);
    ASSERT_EQ(Resize(img, c.width, c.height, c.flags), kOk);
    EXPECT_EQ(img.Width(), c.width);
    EXPECT_EQ(img.Height(), c.height);
    EXPECT_EQ(img.Bits(), c.resultBits) << c.bits << "/" << c.flags;
    // A depth of 0 asks MakeImage for an 8-bit grey picture.
    if (c.bits == 0) {
      EXPECT_TRUE(img.IsGreyscale());
    }
  }
  CImage img = MakeImage(24);
  EXPECT_EQ(Resize(img, 0, 5, 2), kErrInvalidParameter);
  // 70000 x 70000 is 4,900,000,000 pixels, which would wrap to 605,032,704 in 32 bits. The failed
  // call must leave the image at its old width.
  EXPECT_EQ(Resize(img, 70000, 70000, 0), kErrImageTooLarge);
  EXPECT_EQ(img.Width(), 37);
}

TEST(Geometry, TrimFlipMirror) {
  CImage img = MakeImage(24);
  CImage copy = img;
  ASSERT_EQ(Trim(img, 5, 3, 10, 8), kOk);
  EXPECT_EQ(img.Width(), 10);
  EXPECT_EQ(img.Height(), 8);
  // The trimmed area starts at (5, 3), which becomes the new origin.
  EXPECT_EQ(PixelColour(img, 0, 0), PixelColour(copy, 5, 3));
  // The image is only 10 x 8 by now, so this rectangle lies wholly outside it.
  EXPECT_EQ(Trim(img, 20, 20, 5, 5), kErrInvalidParameter);

  CImage flipped = MakeImage(4);
  ASSERT_EQ(Flip(flipped), kOk);
  ASSERT_EQ(Mirror(flipped), kOk);
  CImage original = MakeImage(4);
  // Flipping and mirroring together are a half turn: the first pixel comes from the last one of
  // the 37 x 23 original.
  EXPECT_EQ(PixelColour(flipped, 0, 0), PixelColour(original, 36, 22));
}

// A page that shows no lines of text, only a rule down its margin, has no
// skew to be found: straightening it leaves it as it was, whichever palette
// entry is black, and the pixel library's view of its search ("max found at
// sweep edge") is nothing for standard error.
TEST(Geometry, StraighteningAPageWithoutLinesLeavesItAndStandardErrorAlone) {
  for (bool blackFirst : {true, false}) {
    SCOPED_TRACE(blackFirst);
    CImage page;
    ASSERT_EQ(CImage::Create(1200, 1600, 1, page), kOk);
    if (!blackFirst) page.SetPalette({0xFFFFFF, 0x000000});
    // Fill takes a colour and not a palette index, so the page is white under either palette.
    ASSERT_EQ(Fill(page, 0xFFFFFF), kOk);
    CRegion rule;
    // A rule 3 pixels wide and 1200 high, starting at (100, 200) on the 1200 x 1600 page.
    ASSERT_EQ(rule.SetRect(1200, 1600, 100, 200, 3, 1200, 0), kOk);
    ASSERT_EQ(Fill(page, 0x000000, &rule), kOk);
    CImage before = page;

    ::testing::internal::CaptureStderr();
    // The return value tells whether the page was changed, and the comparison below checks that
    // against the pixels.
    const bool changed = CleanUpScan(page, true, false);
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(changed);
    EXPECT_EQ(MaxDifference(page, before), 0);
    EXPECT_EQ(written, "");
  }
}

TEST(Depth, ConversionsKeepWhatTheTargetCanHold) {
  // Few colours survive an 8-bit optimised palette exactly.
  CImage four = MakeImage(4);
  // Going to 24 bits first gives a reference without a palette. A 4-bit image has at most 16
  // colours, so an 8-bit palette can hold them all exactly.
  ASSERT_EQ(ConvertDepth(four, 24), kOk);
  CImage reference = four;
  ASSERT_EQ(ConvertDepth(four, 8, kPaletteOptimized), kOk);
  EXPECT_EQ(four.Bits(), 8);
  EXPECT_EQ(MaxDifference(four, reference), 0);

  // Grey pictures stay grey at 8 bits whatever the palette mode.
  CImage grey = MakeImage(0);
  // The picture must still be recognised as grey after a trip through 24 bits.
  ASSERT_EQ(ConvertDepth(grey, 24), kOk);
  ASSERT_EQ(ConvertDepth(grey, 8, kPaletteFixed), kOk);
  EXPECT_TRUE(grey.IsGreyscale());

  // A user palette of black and white thresholds.
  CImage colour = MakeImage(24);
  std::vector<Colour> bw = {0x000000, 0xFFFFFF};
  ASSERT_EQ(ConvertDepth(colour, 1, kPaletteUser, &bw), kOk);
  EXPECT_EQ(colour.Bits(), 1);
  // The palette must come back as it was given, in the same order.
  EXPECT_EQ(colour.Palette(), bw);

  // Many colours quantised to 256 stay close.
  CImage rich = MakeImage(24, 120, 90);
  CImage richRef = rich;
  ASSERT_EQ(ConvertDepth(rich, 8, kPaletteOptimized), kOk);
  // More colours than 256 entries may be lost, so closeness is judged by the average and not by
  // the worst pixel.
  EXPECT_LE(MeanDifference(rich, richRef), 8.0);

  CImage bad = MakeImage(8);
  EXPECT_EQ(ConvertDepth(bad, 12), kErrBadBits);
}

TEST(Colour, HistogramRemapAndAdjustments) {
  CImage grey = MakeImage(0, 64, 4);
  std::array<std::uint32_t, 256> hist;
  ASSERT_EQ(ComputeHistogram(grey, 0, hist), kOk);
  std::uint64_t total = 0;
  for (auto v : hist) total += v;
  // Every pixel is counted exactly once, so the bins add up to the 64 x 4 = 256 pixels.
  EXPECT_EQ(total, 64u * 4u);

  std::array<std::uint8_t, 256> invert;
  for (int i = 0; i < 256; ++i)
    invert[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i);
  CImage remapped = grey;
  // Channel 0 stands for the whole picture. A grey image must stay grey, with each value v turned
  // into 255 - v.
  ASSERT_EQ(RemapIntensity(remapped, 0, invert), kOk);
  EXPECT_TRUE(remapped.IsGreyscale());
  EXPECT_EQ(PixelColour(remapped, 3, 2) & 0xFF, 255 - (PixelColour(grey, 3, 2) & 0xFF));

  // Remapping one channel of colour leaves the others.
  CImage colour = MakeImage(24);
  CImage before = colour;
  // Channel 1 is red, the lowest byte of a Colour. The mask 0xFFFF00 then checks green and blue.
  ASSERT_EQ(RemapIntensity(colour, 1, invert), kOk);
  Colour a = PixelColour(before, 5, 5), b = PixelColour(colour, 5, 5);
  EXPECT_EQ(b & 0xFF, 255 - (a & 0xFF));
  EXPECT_EQ(b & 0xFFFF00, a & 0xFFFF00);

  // Average brightness from the histogram: each level times its count, divided by the number of
  // pixels.
  auto mean = [](CImage& img) {
    std::array<std::uint32_t, 256> h;
    ComputeHistogram(img, 0, h);
    double sum = 0, n = 0;
    for (int i = 0; i < 256; ++i) {
      sum += i * static_cast<double>(h[static_cast<std::size_t>(i)]);
      n += h[static_cast<std::size_t>(i)];
    }
    return sum / n;
  };
  CImage bright = MakeImage(24), dark = MakeImage(24), same = MakeImage(24);
  double base = mean(same);
  ASSERT_EQ(AdjustBrightness(bright, 300), kOk);
  ASSERT_EQ(AdjustBrightness(dark, -300), kOk);
  // The margin of 40 levels makes sure that the change is plain to see and not just rounding.
  EXPECT_GT(mean(bright), base + 40);
  EXPECT_LT(mean(dark), base - 40);
  // The four functions share one signature, so one loop covers them. An amount of 0 must not alter
  // a single pixel, and 1001 is just past the upper limit.
  for (auto adjust : {AdjustBrightness, AdjustContrast, AdjustSaturation, AdjustSharpness}) {
    CImage img = MakeImage(24), ref = MakeImage(24);
    ASSERT_EQ(adjust(img, 0), kOk);
    EXPECT_EQ(MaxDifference(img, ref), 0);
    EXPECT_EQ(adjust(img, 1001), kErrInvalidParameter);
  }
  CImage flat = MakeImage(24);
  // -1000 is still within the range and has to be accepted.
  ASSERT_EQ(AdjustContrast(flat, -1000), kOk);
  EXPECT_LE(testing::MaxDifference(flat, flat), 0);
  CImage desaturated = MakeImage(24);
  ASSERT_EQ(AdjustSaturation(desaturated, -1000), kOk);
  Colour d = PixelColour(desaturated, 10, 10);
  // Without saturation the channels should be equal. Red and blue may differ by 1 through
  // rounding.
  EXPECT_NEAR(static_cast<int>(d & 0xFF), static_cast<int>((d >> 16) & 0xFF), 1);
}

TEST(Region, FillInsideTheRegionOnly) {
  CImage img = MakeImage(24, 20, 20);
  CImage before = img;
  CRegion region;
  // The first two numbers are the image size, then come x, y, width and height. The last is the
  // mode: 0 sets the region and 2 adds to it.
  ASSERT_EQ(region.SetRect(20, 20, 2, 2, 5, 5, 0), kOk);
  ASSERT_EQ(region.SetRect(20, 20, 10, 10, 3, 3, 2), kOk);
  int l, t, w, h;
  ASSERT_TRUE(region.Bounds(l, t, w, h));
  EXPECT_EQ(l, 2);
  EXPECT_EQ(t, 2);
  // The rectangles cover 2 to 6 and 10 to 12 in both directions, so the box around them is 13 - 2
  // = 11 pixels wide.
  EXPECT_EQ(w, 11);
  EXPECT_EQ(h, 11);
  ASSERT_EQ(Fill(img, 0x0000FF, &region), kOk);
  EXPECT_EQ(PixelColour(img, 3, 3), 0x0000FFu);
  EXPECT_EQ(PixelColour(img, 11, 11), 0x0000FFu);
  // (8, 8) is inside the bounding box but in neither rectangle, so the fill must follow the region
  // and not its bounds.
  EXPECT_EQ(PixelColour(img, 8, 8), PixelColour(before, 8, 8));
  // Mode 4 over the whole image leaves nothing selected, and Bounds returns false for an empty
  // region.
  ASSERT_EQ(region.SetRect(20, 20, 0, 0, 20, 20, 4), kOk);
  EXPECT_FALSE(region.Bounds(l, t, w, h));
}

TEST(Dib, PackedBitmapRoundTrip) {
  for (int bits : {1, 2, 4, 8, 16, 24, 32}) {
    CImage img = MakeImage(bits);
    std::vector<std::uint8_t> dib;
    ASSERT_EQ(ToPackedDib(img, dib), kOk);
    ASSERT_GE(dib.size(), 40u);
    EXPECT_EQ(dib[0], 40);  // BITMAPINFOHEADER
    CImage back;
    ASSERT_EQ(FromPackedDib(dib.data(), dib.size(), back), kOk);
    // A 2-bit image is stored with 4 bits, so it comes back at that depth with its colours
    // unchanged.
    EXPECT_EQ(back.Bits(), bits == 2 ? 4 : bits);
    EXPECT_EQ(MaxDifference(img, back), 0) << bits;
    // A bitmap header holds whole pixels per metre, so 200 per inch is stored as about 7874 and
    // has to be rounded back to 200.
    EXPECT_EQ(back.XResolution(), 200);
  }
}

}  // namespace
}  // namespace platform::imaging
