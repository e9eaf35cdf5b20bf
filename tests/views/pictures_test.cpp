// File-type icons from the desktop's icon theme, and the picture every
// displayed document draws with: a stored thumbnail or its type's icons.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/mstream.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/dib_holder.h"
#include "common/file_icon.h"
#include "common/thumb_image.h"
#include "platform/fs/shell_link.h"
#include "platform/ui/resource.h"
#include "resources/quillary/quillary.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/temp_folder.h"

namespace {

using quillary::testing::CTempFolder;

class PicturesTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    platform::ui::SetResourceModule(&resources::QuillaryResources());
  }
};

// An uncompressed bitmap file of w x h pixels, `bits` deep, with room for
// `entries` colour-table entries and the rows; its headers written, with
// `colours` in the colours-used field and a negative height for top-down
// rows.
struct BmpFile {
  std::vector<BYTE> b;
  int offset = 0;
  int rowBytes = 0;
};
BmpFile BmpHeaders(int w, int h, int bits, int entries, int colours, bool topDown) {
  BmpFile f;
  f.rowBytes = ((w * bits / 8) + 3) & ~3;
  f.offset = 14 + 40 + 4 * entries;
  std::vector<BYTE>& b = f.b;
  b.assign(static_cast<size_t>(f.offset + f.rowBytes * h), 0);
  auto put32 = [&](size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<DWORD>(b.size()));
  put32(10, static_cast<DWORD>(f.offset));
  put32(14, 40);
  put32(18, static_cast<DWORD>(w));
  put32(22, static_cast<DWORD>(topDown ? -h : h));
  b[26] = 1;
  b[28] = static_cast<BYTE>(bits);
  put32(46, static_cast<DWORD>(colours));
  return f;
}

// An uncompressed bottom-up BMP of w x h pixels: 8 bits with a grey ramp
// palette whose colours-used field is 0, or 24 bits; pixel (x, y) has value
// (x + y) % 256 (a grey of that level).
std::vector<BYTE> MakeBmp(int w, int h, int bits) {
  const int paletteBytes = bits == 8 ? 256 * 4 : 0;
  BmpFile f = BmpHeaders(w, h, bits, paletteBytes / 4, 0, false);
  std::vector<BYTE>& b = f.b;
  const int offset = f.offset;
  const int rowBytes = f.rowBytes;
  for (int i = 0; i < paletteBytes / 4; ++i) {
    b[54 + 4 * i] = b[55 + 4 * i] = b[56 + 4 * i] = static_cast<BYTE>(i);
  }
  for (int y = 0; y < h; ++y) {
    BYTE* row = b.data() + offset + static_cast<size_t>(h - 1 - y) * rowBytes;
    for (int x = 0; x < w; ++x) {
      const BYTE v = static_cast<BYTE>((x + y) % 256);
      if (bits == 8) {
        row[x] = v;
      } else {
        row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
      }
    }
  }
  return b;
}

wxImage Render(const ThumbImage& picture, int w, int h, int iconSize, int overlaySize,
               int* result = nullptr) {
  wxBitmap target(w + 8, h + 8, 24);
  wxMemoryDC dc(target);
  dc.SetBackground(wxBrush(wxColour(0, 0, 255)));
  dc.Clear();
  const int r = picture.DrawFull(dc, 0, 0, w, h, iconSize, overlaySize);
  if (result) *result = r;
  dc.SelectObject(wxNullBitmap);
  return target.ConvertToImage();
}

TEST_F(PicturesTest, FileTypesGetIconsAtThreeSizes) {
  CTempFolder folder("qicons");
  quillary::testing::WriteBytes(folder.Posix("target.pdf"), {'%', 'P'});
  platform::fs::ShellLink toFile;
  toFile.targetPath = folder.Win("target.pdf");
  ASSERT_TRUE(platform::fs::WriteShellLink(folder.Win("file.lnk").c_str(), toFile));
  platform::fs::ShellLink toFolder;
  toFolder.targetPath = folder.Win();
  ASSERT_TRUE(platform::fs::WriteShellLink(folder.Win("folder.lnk").c_str(), toFolder));

  struct Case {
    std::string path;
    bool typeIcon;  // the file type has an icon of its own
    bool onlyLarge;
  } cases[] = {
      {folder.Win("a.pdf"), true, false},     {folder.Win("b.jpg"), true, false},
      {folder.Win("c.txt"), true, false},     {folder.Win("d.doc"), true, false},
      {folder.Win("e.TEXT"), true, false},    {folder.Win("file.lnk"), true, true},
      {folder.Win("folder.lnk"), true, true}, {folder.Win("noextension"), false, false},
      {folder.Win("f.qzx9"), false, false},   {folder.Win("dir.x\\name"), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CFileIcon icon;
    EXPECT_EQ(icon.LoadForFile(c.path), c.typeIcon);
    if (c.onlyLarge) {
      EXPECT_FALSE(icon.GetSmallIcon().IsOk());
      EXPECT_FALSE(icon.GetExtraLargeIcon().IsOk());
      EXPECT_EQ(icon.GetBestIcon().GetWidth(), 32);
    } else if (c.typeIcon) {
      EXPECT_EQ(icon.GetSmallIcon().GetWidth(), 16);
      EXPECT_EQ(icon.GetLargeIcon().GetWidth(), 32);
      EXPECT_EQ(icon.GetExtraLargeIcon().GetWidth(), 48);
    }
    // The picture of a document always has an icon: the generic one when
    // the type has none.
    ThumbImage picture;
    picture.SetFileIcon(c.path);
    EXPECT_TRUE(picture.IsFilled());
    EXPECT_TRUE(picture.IsIconMode());
    for (int size : {16, 32, 48}) {
      const wxBitmap& bitmap = picture.FileIcon().GetIconForSize(size);
      ASSERT_TRUE(bitmap.IsOk()) << size;
      EXPECT_EQ(bitmap.GetWidth(), c.onlyLarge ? 32 : size);
    }
  }
}

TEST_F(PicturesTest, GenericIconIsTheProgramsOwn) {
  CFileIcon icon;
  EXPECT_TRUE(icon.LoadFromResource(IDI_GENERIC_DOCUMENT));
  EXPECT_EQ(icon.GetSmallIcon().GetWidth(), 16);
  EXPECT_EQ(icon.GetExtraLargeIcon().GetHeight(), 48);
  icon.Reset();
  EXPECT_TRUE(icon.IsEmpty());
}

TEST_F(PicturesTest, StoredThumbnailsDrawOneToOneWithTheirPalette) {
  // Five thumbnail sizes, as the views show them.
  for (int size : {48, 64, 96, 128, 256}) {
    SCOPED_TRACE(size);
    const int h = size * 3 / 4;
    const std::vector<BYTE> bmp = MakeBmp(size, h, 8);
    ThumbImage picture;
    picture.SetDib(bmp.data(), bmp.size());
    EXPECT_EQ(picture.Picture().PaletteCount(), 256);  // colours-used 0 means all
    EXPECT_EQ(picture.GetWidth(), size);
    EXPECT_EQ(picture.GetHeight(), h);
    int result = 0;
    const wxImage image = Render(picture, size, h, 32, -1, &result);
    EXPECT_EQ(result, h);
    for (const wxPoint p :
         {wxPoint(0, 0), wxPoint(size - 1, 0), wxPoint(3, h - 1), wxPoint(size - 1, h - 1)}) {
      const int level = (p.x + p.y) % 256;
      EXPECT_EQ(image.GetRed(p.x, p.y), level) << p.x << "," << p.y;
      EXPECT_EQ(image.GetBlue(p.x, p.y), level) << p.x << "," << p.y;
    }
    // Nothing drawn beyond the thumbnail.
    EXPECT_EQ(image.GetBlue(size + 2, h + 2), 255);

    // The overlay sits in the bottom-right corner, 4 pixels in.
    picture.SetOverlayIcon("Z:\\x\\y.pdf");
    const wxImage withOverlay = Render(picture, size, h, 32, 16);
    bool changed = false;
    for (int y = h - 20; y < h - 4; ++y) {
      for (int x = size - 20; x < size - 4; ++x) {
        changed |= withOverlay.GetRed(x, y) != image.GetRed(x, y) ||
                   withOverlay.GetGreen(x, y) != image.GetGreen(x, y);
      }
    }
    EXPECT_TRUE(changed);
    EXPECT_EQ(withOverlay.GetRed(1, 1), image.GetRed(1, 1));
  }
}

TEST_F(PicturesTest, IconModeFillsTheSquareWithTheBackgroundAndTakesPrecedence) {
  const std::vector<BYTE> bmp = MakeBmp(64, 48, 24);
  ThumbImage picture;
  picture.SetDib(bmp.data(), bmp.size());
  EXPECT_EQ(picture.Picture().PaletteCount(), 0);  // no palette for 24 bits
  picture.SetResourceIcon(IDI_GENERIC_DOCUMENT);   // icon mode wins over the bitmap
  EXPECT_TRUE(picture.HasDib());
  EXPECT_TRUE(picture.IsIconMode());
  EXPECT_EQ(picture.GetWidth(48), 48);
  EXPECT_EQ(picture.GetWidth(), 32);
  const wxImage image = Render(picture, 64, 48, 48, -1);
  // The generic icon leaves its top-left corner transparent: the background shows.
  EXPECT_EQ(image.GetBlue(0, 0), 255);
  EXPECT_EQ(image.GetRed(0, 0), 0);
  // The page itself is white.
  EXPECT_EQ(image.GetRed(20, 30), 255);
  EXPECT_EQ(image.GetGreen(20, 30), 255);

  picture.Clear();
  EXPECT_FALSE(picture.IsFilled());
  EXPECT_EQ(picture.GetWidth(), 0);
  int result = -1;
  Render(picture, 64, 48, 32, 32, &result);
  EXPECT_EQ(result, 0);
}

// A bitmap-file image whose every pixel differs in each channel: 24 bits,
// or 8 bits with `colours` table entries (0: the field left 0, all 256);
// rows bottom-up, or top-down with a negative height.
std::vector<BYTE> MakeColourBmp(int w, int h, int bits, bool topDown, int colours = 0) {
  const int entries = bits == 8 ? (colours ? colours : 256) : 0;
  BmpFile f = BmpHeaders(w, h, bits, entries, colours, topDown);
  std::vector<BYTE>& b = f.b;
  const int offset = f.offset;
  const int rowBytes = f.rowBytes;
  for (int i = 0; i < entries; ++i) {
    b[54 + 4 * i] = static_cast<BYTE>(i);          // blue
    b[55 + 4 * i] = static_cast<BYTE>(255 - i);    // green
    b[56 + 4 * i] = static_cast<BYTE>(i * 7 + 3);  // red
  }
  for (int y = 0; y < h; ++y) {
    BYTE* row = b.data() + offset + static_cast<size_t>(topDown ? y : h - 1 - y) * rowBytes;
    for (int x = 0; x < w; ++x) {
      if (bits == 8) {
        row[x] = static_cast<BYTE>((x * 3 + y * 5) % entries);
      } else {
        row[3 * x] = static_cast<BYTE>(x * 11 + y);
        row[3 * x + 1] = static_cast<BYTE>(x + y * 13);
        row[3 * x + 2] = static_cast<BYTE>(x * y + 17);
      }
    }
  }
  return b;
}

// The one-pass reader gives the pixels the toolkit's reader gives, whatever
// the row padding, row order and colour table; what it does not read is
// left to the toolkit.
TEST_F(PicturesTest, PlainBitmapsReadAsTheToolkitReadsThem) {
  struct Case {
    int w, h, bits;
    bool topDown;
    int colours;
  };
  for (const Case& c :
       {Case{97, 73, 24, false, 0}, Case{96, 72, 24, true, 0}, Case{1, 1, 24, false, 0},
        Case{61, 45, 8, false, 0}, Case{62, 3, 8, true, 0}, Case{33, 20, 8, false, 40}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.bits << " bits"
                                    << (c.topDown ? " top-down" : "") << " " << c.colours);
    const std::vector<BYTE> bmp = MakeColourBmp(c.w, c.h, c.bits, c.topDown, c.colours);
    wxImage expected;
    wxMemoryInputStream stream(bmp.data(), bmp.size());
    ASSERT_TRUE(expected.LoadFile(stream, wxBITMAP_TYPE_BMP));
    wxImage image;
    ASSERT_TRUE(DecodePlainDib(bmp, image));
    ASSERT_EQ(image.GetWidth(), expected.GetWidth());
    ASSERT_EQ(image.GetHeight(), expected.GetHeight());
    EXPECT_FALSE(image.HasAlpha());
    EXPECT_EQ(0,
              std::memcmp(image.GetData(), expected.GetData(), static_cast<size_t>(c.w) * c.h * 3));
  }

  // Not read in one pass: other depths, compression, an index beyond the
  // colour table, rows cut short.
  std::vector<BYTE> deep = MakeColourBmp(8, 8, 24, false);
  deep[28] = 32;
  std::vector<BYTE> packed = MakeColourBmp(8, 8, 8, false);
  packed[30] = 1;  // run-length encoded
  std::vector<BYTE> beyond = MakeColourBmp(8, 8, 8, false, 4);
  beyond.back() = 9;
  std::vector<BYTE> cut = MakeColourBmp(8, 8, 24, false);
  cut.resize(cut.size() - 1);
  for (const std::vector<BYTE>* other : {&deep, &packed, &beyond, &cut}) {
    wxImage untouched;
    EXPECT_FALSE(DecodePlainDib(*other, untouched));
    EXPECT_FALSE(untouched.IsOk());
  }
}

// A held picture drawn into boxes of its size and smaller, each twice (the
// second draw reuses what the first made): one to one from its top-left
// corner, nothing beyond the box.
TEST_F(PicturesTest, DibHolderDrawsItsTopLeftPartIntoTheBox) {
  const std::vector<BYTE> bmp = MakeBmp(40, 30, 24);
  CDibHolder holder;
  holder.SetPackedDib(bmp.data(), bmp.size());
  for (const wxSize box : {wxSize(40, 30), wxSize(25, 30), wxSize(40, 12), wxSize(60, 50)}) {
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(testing::Message() << box.x << "x" << box.y << " pass " << pass);
      wxBitmap target(70, 60, 24);
      wxMemoryDC dc(target);
      dc.SetBackground(wxBrush(wxColour(0, 0, 255)));
      dc.Clear();
      EXPECT_EQ(30, holder.Draw(dc, 3, 2, box.x, box.y));
      dc.SelectObject(wxNullBitmap);
      const wxImage image = target.ConvertToImage();
      const int w = std::min(box.x, 40), h = std::min(box.y, 30);
      for (const wxPoint p : {wxPoint(0, 0), wxPoint(w - 1, 0), wxPoint(0, h - 1),
                              wxPoint(w - 1, h - 1), wxPoint(w / 2, h / 3)}) {
        const int level = (p.x + p.y) % 256;
        EXPECT_EQ(level, image.GetRed(3 + p.x, 2 + p.y)) << p.x << "," << p.y;
        EXPECT_EQ(level, image.GetBlue(3 + p.x, 2 + p.y)) << p.x << "," << p.y;
      }
      EXPECT_EQ(255, image.GetBlue(3 + w, 2)) << "beyond the box's width";
      EXPECT_EQ(255, image.GetBlue(3, 2 + h)) << "beyond the box's height";
      EXPECT_EQ(255, image.GetBlue(2, 1)) << "before the box";
    }
  }
}

TEST_F(PicturesTest, DibHolderLoadFile) {
  CTempFolder folder("qdib");
  const std::vector<BYTE> bmp = MakeBmp(10, 7, 8);
  quillary::testing::WriteBytes(folder.Posix("s.bmp"), bmp);
  CDibHolder holder;
  EXPECT_EQ(holder.LoadFile(folder.Win("missing.bmp")), -1);
  EXPECT_FALSE(holder.IsLoaded());
  EXPECT_EQ(holder.LoadFile(folder.Win("s.bmp")), 0);
  EXPECT_EQ(holder.GetWidth(), 10);
  EXPECT_EQ(holder.GetHeight(), 7);
  // A truncated image is held without reading past its end.
  CDibHolder cut;
  cut.SetPackedDib(bmp.data(), 30);
  EXPECT_TRUE(cut.IsLoaded());
  holder.Free();
  EXPECT_EQ(holder.GetWidth(), 0);
}

}  // namespace
