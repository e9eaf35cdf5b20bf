// The imaging control wrapper: image handles, the loading repairs (TIFF
// orientation, 1-bit PCX palettes, Sun raster polarity, BMP resolution),
// the TIFF walkers, saving rules and the progress binding.
#include "docfiles/lead_ctrl.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <tiffio.h>

#include <cstring>

#include "docfiles/image_formats.h"
#include "docfiles/imaging_ctrl.h"
#include "docfiles_testing.h"
#include "platform/imaging/global_memory.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/imaging/result.h"

namespace {

using docfiles_testing::CTempFolder;
namespace img = platform::imaging;

// Exercises the imaging wrapper CLead and its relative CImagingCtrl by loading, saving and reading
// back small pictures whose pixels are known in advance. Most tests build a file or memory block
// by hand or through the imaging library, patch the header bytes in question, load the result and
// compare size, resolution or single pixels. Colours are COLORREF values with red in the lowest
// byte, so 0x0000FF is red. Files live in a temporary folder that each test creates for itself.
// The preferred BMP resolution is shared outside the objects, so the test that changes it sets it
// again at its end.
COLORREF Pixel(CLead& lead, int x, int y) { return img::PixelColour(lead.Engine().Image(), x, y); }

// A 4 x 2 RGB TIFF with a red pixel at the top left and the given orientation.
void WriteOrientedTiff(const std::string& posix, int orientation, bool bigEndian) {
  // The mode letter fixes the byte order of the file, "b" for big-endian and "l" for
  // little-endian, whatever the machine uses. The loader treats the two differently, so the tests
  // must choose.
  TIFF* t = TIFFOpen(posix.c_str(), bigEndian ? "wb" : "wl");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
  unsigned char rows[2][12];
  // All samples start at 255, which is white; clearing green and blue of the first pixel leaves it
  // red. One marked corner is enough to tell all eight orientations apart, given the resulting
  // width.
  std::memset(rows, 255, sizeof(rows));
  rows[0][1] = rows[0][2] = 0;  // red
  TIFFWriteScanline(t, rows[0], 0, 0);
  TIFFWriteScanline(t, rows[1], 1, 0);
  TIFFClose(t);
}

TEST(Lead, BitmapHandlesCopyAndFree) {
  CLead a, b;
  EXPECT_EQ(a.GetBitmap(), 0);
  ASSERT_EQ(a.CreateBitmap(10, 6, 24), 0);
  ASSERT_NE(a.GetBitmap(), 0);
  // SetBitmap takes a copy under a handle of its own, so the two objects can be changed and freed
  // separately.
  b.SetBitmap(a.GetBitmap());
  EXPECT_NE(b.GetBitmap(), 0);
  EXPECT_NE(b.GetBitmap(), a.GetBitmap());
  EXPECT_EQ(b.GetImageWidth(), 10.0f);
  // The copy is independent.
  ASSERT_EQ(b.Fill(0x0000FF), 0);
  EXPECT_NE(Pixel(a, 0, 0), Pixel(b, 0, 0));
  // A zero handle drops the image: the size reads 0 afterwards, while the copy in b keeps its own.
  a.SetBitmap(0);
  EXPECT_EQ(a.GetBitmap(), 0);
  EXPECT_EQ(a.GetImageWidth(), 0.0f);
  EXPECT_EQ(b.GetImageWidth(), 10.0f);
}

TEST(Lead, TiffOrientationTurnsTheLoadAndIsResetOnSave) {
  CTempFolder dir;
  WriteOrientedTiff(dir.Posix("six.tif"), 6, false);
  CLead lead;
  // Orientation 6 means a quarter turn clockwise, so the 4 x 2 picture loads as 2 x 4.
  ASSERT_EQ(lead.LoadImageFile(dir.Win("six.tif").c_str(), 0, 1, 1), 0);
  EXPECT_EQ(lead.GetImageWidth(), 2.0f);
  EXPECT_EQ(lead.GetImageHeight(), 4.0f);
  EXPECT_EQ(Pixel(lead, 1, 0), 0x0000FFu);  // top left turned to top right

  // The pixels are already turned in memory, so the saved tag must say 1; a leftover 6 would turn
  // the picture again at the next load.
  ASSERT_EQ(lead.SaveImageFile(dir.Win("again.tif").c_str(), 3, 24, 0, 0), 0);
  std::string saved = dir.Read("again.tif");
  DWORD value = 0;
  // Tag 274 is the TIFF orientation. At most the first 1024 bytes are passed, so the directory has
  // to lie within them, as it does for this tiny file.
  ASSERT_EQ(CLead::GetTiffTagValue(
                reinterpret_cast<const BYTE*>(saved.data()),
                static_cast<std::int32_t>(std::min<std::size_t>(saved.size(), 1024)), 274, &value),
            0);
  EXPECT_EQ(value, 1u);

  // A big-endian file loads as stored.
  WriteOrientedTiff(dir.Posix("big.tif"), 6, true);
  ASSERT_EQ(lead.LoadImageFile(dir.Win("big.tif").c_str(), 0, 1, 1), 0);
  EXPECT_EQ(lead.GetImageWidth(), 4.0f);
  EXPECT_EQ(Pixel(lead, 0, 0), 0x0000FFu);
}

TEST(Lead, TiffOrientationTable) {
  // Where the top-left red pixel of a 4 x 2 picture ends up.
  struct Case {
    // Orientations 5 to 8 swap the sides, so the width becomes 2. For 8, a quarter turn
    // anticlockwise, the top left pixel goes to the bottom left at (0, 3).
    int orientation, width, x, y;
  } cases[] = {{1, 4, 0, 0}, {2, 4, 3, 0}, {3, 4, 3, 1}, {4, 4, 0, 1},
               {5, 2, 0, 0}, {6, 2, 1, 0}, {7, 2, 1, 3}, {8, 2, 0, 3}};
  CTempFolder dir;
  for (const Case& c : cases) {
    WriteOrientedTiff(dir.Posix("o.tif"), c.orientation, false);
    CLead lead;
    ASSERT_EQ(lead.LoadImageFile(dir.Win("o.tif").c_str(), 0, 1, 1), 0) << c.orientation;
    EXPECT_EQ(lead.GetImageWidth(), static_cast<float>(c.width)) << c.orientation;
    EXPECT_EQ(Pixel(lead, c.x, c.y), 0x0000FFu) << c.orientation;
  }
}

// A little-endian TIFF header with one directory of the given entries.
std::vector<BYTE> TiffBytes(std::vector<std::array<std::uint32_t, 4>> entries,
                            std::uint32_t next = 0) {
  // Byte order mark "II", the number 42 and the offset of the first directory, which follows
  // directly at 8.
  std::vector<BYTE> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&](std::uint32_t v) {
    b.push_back(static_cast<BYTE>(v));
    b.push_back(static_cast<BYTE>(v >> 8));
  };
  auto put32 = [&](std::uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  // A directory is a 16-bit count, 12 bytes for each entry and the 32-bit offset of the next
  // directory. An entry holds tag, type, count and value.
  put16(static_cast<std::uint32_t>(entries.size()));
  for (auto& e : entries) {
    put16(e[0]);
    put16(e[1]);
    put32(e[2]);
    // A 16-bit value sits in the first two bytes of the value field; writing it as 32 bits in
    // little-endian order puts it there.
    put32(e[3]);
  }
  // Zero ends the chain of directories; another value lets a test point back into the file.
  put32(next);
  return b;
}

TEST(Lead, TiffWalkers) {
  // Type 3 is a 16-bit value, the type the walkers accept for the orientation. The reset changes
  // the buffer in place, so reading the same bytes again gives 1.
  std::vector<BYTE> found = TiffBytes({{256, 3, 1, 10}, {274, 3, 1, 6}});
  DWORD value = 0;
  EXPECT_EQ(
      CLead::GetTiffTagValue(found.data(), static_cast<std::int32_t>(found.size()), 274, &value),
      0);
  EXPECT_EQ(value, 6u);
  EXPECT_EQ(CLead::ResetTiffOrientation(found.data(), static_cast<std::int32_t>(found.size())), 0);
  EXPECT_EQ(
      CLead::GetTiffTagValue(found.data(), static_cast<std::int32_t>(found.size()), 274, &value),
      0);
  EXPECT_EQ(value, 1u);

  // The same tag and value with type 4, a 32-bit value, which the reset refuses.
  std::vector<BYTE> longType = TiffBytes({{274, 4, 1, 6}});
  std::vector<BYTE> missing = TiffBytes({{256, 3, 1, 10}});
  std::vector<BYTE> empty = TiffBytes({});
  // The next offset 8 points back to the same directory. The walk has to notice this and return -2
  // instead of circling.
  std::vector<BYTE> loop = TiffBytes({{256, 3, 1, 10}}, 8);
  std::vector<BYTE> cut = TiffBytes({{256, 3, 1, 10}, {274, 3, 1, 6}});
  // The whole buffer is 38 bytes and the first entry covers bytes 10 to 21, so cutting at 20 ends
  // inside that entry.
  cut.resize(20);
  // Just a header with nothing at offset 8: the answer 4 comes from the byte order mark, before a
  // directory is needed.
  std::vector<BYTE> motorola = {'M', 'M', 0, 42, 0, 0, 0, 8};
  std::vector<BYTE> notTiff = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
  std::vector<BYTE> shortBuf = {'I', 'I', 42};
  struct Case {
    const char* name;
    std::vector<BYTE>* data;
    // A well-formed directory without the tag gives 3, but a directory with no entries counts as
    // malformed and gives -2. Data that ends too early gives -1.
    int reset;
  } cases[] = {
      {"wrong type", &longType, -2}, {"not there", &missing, 3},  {"no entries", &empty, -2},
      {"loop", &loop, -2},           {"cut", &cut, -1},           {"big-endian", &motorola, 4},
      {"not a tiff", &notTiff, -2},  {"too short", &shortBuf, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(
        CLead::ResetTiffOrientation(c.data->data(), static_cast<std::int32_t>(c.data->size())),
        c.reset)
        << c.name;
}

TEST(Lead, OnePixelPcxPalettesAreMended) {
  img::CImage page;
  ASSERT_EQ(img::CImage::Create(8, 1, 1, page), img::kOk);
  pixSetPixel(page.GetPix(), 0, 0, 1);  // index 1 at x 0, index 0 elsewhere
  std::vector<std::uint8_t> pcx;
  ASSERT_EQ(img::SaveMemory(page, 1, 1, 0, pcx), img::kOk);
  struct Case {
    const char* name;
    BYTE palette[6];
    // An all-zero palette would paint both indexes black and hide the picture, so it has to load
    // as black and white. The two usable palettes must load as stored, including the one with
    // white first.
    COLORREF zero;  // colour of index 0 after loading
  } cases[] = {{"black, white", {0, 0, 0, 255, 255, 255}, 0x000000},
               {"all zero", {0, 0, 0, 0, 0, 0}, 0x000000},
               {"white, black", {255, 255, 255, 0, 0, 0}, 0xFFFFFF}};
  for (const Case& c : cases) {
    // The palette of a PCX header begins at byte 16 with three bytes a colour, so six bytes cover
    // both colours of a 1-bit page.
    std::memcpy(pcx.data() + 16, c.palette, 6);
    // Movable memory has no fixed address: it must be locked to be written and is unlocked before
    // the handle goes to the loader.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, pcx.size());
    std::memcpy(GlobalLock(block), pcx.data(), pcx.size());
    GlobalUnlock(block);
    CLead lead;
    ASSERT_EQ(lead.LoadFromMemory(block, 0, 1, 1, static_cast<std::int32_t>(pcx.size())), 0)
        << c.name;
    EXPECT_EQ(Pixel(lead, 3, 0), c.zero) << c.name;
    // Index 1 must be the opposite of index 0; the XOR turns black into white and back.
    EXPECT_EQ(Pixel(lead, 0, 0), c.zero ^ 0xFFFFFF) << c.name;
    // The caller's block is never changed.
    EXPECT_EQ(std::memcmp(static_cast<BYTE*>(GlobalLock(block)) + 16, c.palette, 6), 0) << c.name;
    GlobalUnlock(block);
    // Loading leaves the block with the caller, who frees it.
    GlobalFree(block);
  }
}

TEST(Lead, BmpResolutionFallsBackToThePreference) {
  CTempFolder dir;
  // Any value that no file in the table states by itself would do; 300 in a result therefore means
  // the preference was used.
  SetImportBmpResolution(300);
  img::CImage picture;
  ASSERT_EQ(img::CImage::Create(4, 4, 24, picture), img::kOk);
  std::vector<std::uint8_t> bmp;
  ASSERT_EQ(img::SaveMemory(picture, 6, 24, 0, bmp), img::kOk);
  struct Case {
    std::uint32_t ppm;
    // Pixels per metre times 0.0254 gives dpi. 7874 gives 200 and 47244 gives 1200, both accepted;
    // 945 gives 24 and 47300 gives 1201.4, and both fall back to the preference, as 0 does.
    int dpi;
  } cases[] = {{0, 300}, {945, 300}, {7874, 200}, {47300, 300}, {47244, 1200}};
  for (const Case& c : cases) {
    // Bytes 38 to 41 of a BMP file hold the horizontal pixels per metre, low byte first. The
    // vertical field is left as saved, yet both resolutions are expected to follow the patched
    // one.
    for (int i = 0; i < 4; ++i) bmp[38 + i] = static_cast<std::uint8_t>(c.ppm >> (8 * i));
    dir.Write("r.bmp", std::string(bmp.begin(), bmp.end()));
    CLead lead;
    ASSERT_EQ(lead.LoadImageFile(dir.Win("r.bmp").c_str(), 0, 1, 1), 0);
    EXPECT_EQ(lead.GetXResolution(), c.dpi) << c.ppm;
    EXPECT_EQ(lead.GetYResolution(), c.dpi) << c.ppm;
    // GetBmpFileDpi reports just what the file states, so it returns 0 where the loader would use
    // the preference.
    EXPECT_EQ(GetBmpFileDpi(dir.Win("r.bmp").c_str()), c.dpi == 300 ? 0 : c.dpi) << c.ppm;
  }
  SetImportBmpResolution(400);
}

TEST(Lead, OneBitSunRasterWithoutMapIsInverted) {
  // 16 x 1, the left half bits set: set bits are black in this format.
  std::vector<std::uint8_t> ras;
  // Eight 32-bit words, high byte first: magic number, width, height, depth, data length, type,
  // map type and map length. The last two are 0, so the file brings no colours of its own.
  for (std::uint32_t v : {0x59A66A95u, 16u, 1u, 1u, 2u, 1u, 0u, 0u})
    for (int s = 24; s >= 0; s -= 8) ras.push_back(static_cast<std::uint8_t>(v >> s));
  ras.push_back(0xFF);
  ras.push_back(0x00);
  CTempFolder dir;
  dir.Write("p.ras", std::string(ras.begin(), ras.end()));
  CLead lead;
  ASSERT_EQ(lead.LoadImageFile(dir.Win("p.ras").c_str(), 0, 1, 1), 0);
  // Pixel 2 lies in the 0xFF byte and pixel 12 in the 0x00 byte.
  EXPECT_EQ(Pixel(lead, 2, 0), 0x000000u);
  EXPECT_EQ(Pixel(lead, 12, 0), 0xFFFFFFu);
}

TEST(Lead, LoadRefusesMissingPathsWithMinusOne) {
  CTempFolder dir;
  CLead lead;
  EXPECT_EQ(lead.LoadImageFile(dir.Win("none.tif").c_str(), 0, 1, 1), -1);
  EXPECT_EQ(lead.LoadImageFile(dir.WindowsFolder().c_str(), 0, 1, 1), -1);
  EXPECT_EQ(lead.LoadImageFile("", 0, 1, 1), -1);
  EXPECT_EQ(lead.LoadFromMemory(nullptr, 0, 1, 1, 0), -1);
  dir.Write("empty.bmp", "");
  // The file exists but is empty, so any nonzero result is accepted here, unlike the -1 for paths
  // that cannot be loaded.
  EXPECT_NE(lead.LoadImageFile(dir.Win("empty.bmp").c_str(), 0, 1, 1), 0);
  EXPECT_EQ(lead.GetBitmap(), 0);
}

TEST(Lead, PageCountQueryAndMultiPageSave) {
  CTempFolder dir;
  CLead lead;
  ASSERT_EQ(lead.CreateBitmap(30, 20, 1), 0);
  std::string path = dir.Win("pages.tif");
  // The last argument adds a page to the file; the first round shows that it also works when the
  // file does not exist yet.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(lead.SaveImageFile(path.c_str(), 29, 1, 0, 1), 0);
  ASSERT_EQ(lead.GetFileInfo(path.c_str(), 4000, 0), 0);
  EXPECT_EQ(lead.GetInfoPageCount(), 3);
  EXPECT_EQ(lead.GetInfoFormat(), 29);
  // The third argument is the page, counted from 1. Page 4 of 3 fails, and the width checked next
  // shows that the earlier image is kept.
  EXPECT_NE(lead.LoadImageFile(path.c_str(), 0, 4, 1), 0);
  EXPECT_EQ(lead.GetImageWidth(), 30.0f);
}

TEST(Lead, SaveToMemoryGivesTheCallerABlock) {
  CLead lead;
  ASSERT_EQ(lead.CreateBitmap(12, 9, 24), 0);
  HGLOBAL block = nullptr;
  std::int32_t size = 0;
  // The block is allocated by the call and belongs to the caller, who must free it; its size
  // matches the reported length. The 24-bit picture is reduced to the 8 bits asked for on the way.
  ASSERT_EQ(lead.SaveToMemory(&block, 75, 8, 0, &size), 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), static_cast<SIZE_T>(size));
  CLead other;
  ASSERT_EQ(other.LoadFromMemory(block, 0, 1, 1, size), 0);
  EXPECT_EQ(other.GetBitsPerPixel(), 8);
  GlobalFree(block);

  HGLOBAL dib = lead.GetDIB();
  ASSERT_NE(dib, nullptr);
  CLead fromDib;
  // SetDIB does not take the handle over, so the DIB is still freed here.
  ASSERT_EQ(fromDib.SetDIB(dib), 0);
  EXPECT_EQ(fromDib.GetImageHeight(), 9.0f);
  GlobalFree(dib);
}

TEST(Lead, EqualizeResolutionStretchesTheLowerSide) {
  CLead lead;
  ASSERT_EQ(lead.CreateBitmap(50, 40, 24), 0);
  // Setting a resolution leaves the pixels alone; EqualizeResolution does the stretching. At 200
  // by 100 dpi the height grows from 40 to 40 * 200 / 100 = 80. Setting the width to 100 dpi
  // afterwards doubles it from 50 to 100 in the same way.
  lead.SetXResolution(200);
  lead.SetYResolution(100);
  ASSERT_EQ(lead.EqualizeResolution(), 0);
  EXPECT_EQ(lead.GetYResolution(), 200);
  EXPECT_EQ(lead.GetImageWidth(), 50.0f);
  EXPECT_EQ(lead.GetImageHeight(), 80.0f);
  lead.SetXResolution(100);
  ASSERT_EQ(lead.EqualizeResolution(), 0);
  EXPECT_EQ(lead.GetXResolution(), 200);
  EXPECT_EQ(lead.GetImageWidth(), 100.0f);
}

class CRecordingSink : public IProgressSink {
 public:
  void SetRange(int, int) override {}
  void SetPos(int pos) override { positions.push_back(pos); }
  bool IsCancelled() override {
    // A negative cancelAt switches cancelling off. With 3, the answer turns true once four
    // positions have been recorded, so the save is stopped midway and not before it began.
    return cancelAt >= 0 && static_cast<int>(positions.size()) > cancelAt;
  }
  std::vector<int> positions;
  int cancelAt = -1;
};

TEST(ImagingCtrl, ProgressMovesTheDialogAndCancelStopsTheSave) {
  CTempFolder dir;
  CImagingCtrl ctrl;
  ASSERT_EQ(ctrl.CreateBitmap(600, 400, 24), 0);
  CRecordingSink sink;
  // Progress is mapped onto the span 44 to 84 of the dialog's bar: the first position must be at
  // least 44 and the last exactly 84. The binding holds a pointer to the sink, which has to
  // outlive the save.
  ctrl.m_progress = {&sink, 44, 84, 0, 1};
  ctrl.SetProgressEvents(TRUE);
  ASSERT_EQ(ctrl.SaveImageFile(dir.Win("a.bmp").c_str(), 6, 24, 0, 0), 0);
  ASSERT_FALSE(sink.positions.empty());
  EXPECT_GE(sink.positions.front(), 44);
  EXPECT_EQ(sink.positions.back(), 84);
  EXPECT_TRUE(std::is_sorted(sink.positions.begin(), sink.positions.end()));
  EXPECT_EQ(ctrl.m_progress.cancelled, 0);

  CRecordingSink cancelling;
  cancelling.cancelAt = 3;
  ctrl.m_progress = {&cancelling, 44, 84, 0, 1};
  EXPECT_NE(ctrl.SaveImageFile(dir.Win("b.bmp").c_str(), 6, 24, 0, 0), 0);
  EXPECT_EQ(ctrl.m_progress.cancelled, 1);
  // A cancelled save must leave no partial file behind.
  EXPECT_FALSE(dir.Exists("b.bmp"));

  // With progress events off the dialog hears nothing.
  ctrl.SetProgressEvents(FALSE);
  CRecordingSink quiet;
  ctrl.m_progress = {&quiet, 0, 40, 0, 1};
  ASSERT_EQ(ctrl.LoadImageFile(dir.Win("a.bmp").c_str(), 0, 1, 1), 0);
  EXPECT_TRUE(quiet.positions.empty());
}

TEST(Lead, PhotoTagOfAFileWithoutTagsIsEmpty) {
  CTempFolder dir;
  CLead lead;
  ASSERT_EQ(lead.CreateBitmap(8, 8, 24), 0);
  ASSERT_EQ(lead.SaveImageFile(dir.Win("p.jpg").c_str(), 10, 24, 20, 0), 0);
  // A tag that is not in the file comes back as an empty value, so callers test the kind before
  // using it.
  EXPECT_EQ(lead.ReadFileTag(dir.Win("p.jpg").c_str(), 0, 5).kind, img::TagValue::Empty);
}

}  // namespace
