// The document import into a real desktop: files of every kind become
// documents with their stored files, rows, thumbnails and texts; multi-page
// files become stacks; the folder limit; dropped folder trees; a failure
// half-way leaves nothing behind; photo information; page clean-up.
#include "docfiles/doc_import.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <libexif/exif-data.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/file_utils.h"
#include "docfiles/encrypted_file.h"
#include "docfiles/image_reduce.h"
#include "docfiles/imaging_ctrl.h"
#include "docfiles/import_classify.h"
#include "docfiles/import_prepare.h"
#include "docfiles/import_settings.h"
#include "docfiles/photo_info.h"
#include "docfiles/storage_format.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/encode.h"
#include "platform/imaging/global_memory.h"
#include "platform/imaging/image_dc.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/text/cp932.h"
#include "platform/ui/modal_hook.h"
#include "store/desktop_db.h"
#include "tests/docfiles/vprinter_testing.h"
#include "tests/platform/imaging/picture_fixtures.h"
#include "tests/store/filing_store_testing.h"
#include "tests/support/cp932_testing.h"
#include "tests/support/engine_names.h"
#include "tests/support/pipe_watch.h"
#include "tests/support/sjis_names.h"
#include "tests/support/stand_in_readers.h"
#include "tests/support/without_file_rights.h"

namespace fstest {
namespace {

using platform::text::ToUtf8Lossy;

// Saves a test page made in the main imaging control: w x h at `bits`,
// with a black bar, as format `format`; `pages` pages when above 1.
void MakeImage(const std::string& winPath, int w, int h, int bits, int format, int pages = 1) {
  CImagingCtrl& c = theImagingCtrl;
  for (int p = 0; p < pages; ++p) {
    ASSERT_EQ(0,
              c.CreateBitmap(static_cast<float>(w), static_cast<float>(h), bits == 0 ? 8 : bits));
    c.Fill(0xFFFFFF);
    HDC dc = c.GetBitmapDC();
    ASSERT_NE(nullptr, dc);
    RECT bar{w / 10, h / 4 + p * 3, w * 9 / 10, h / 4 + 20 + p * 3};
    HBRUSH black = CreateSolidBrush(0);
    FillRect(dc, &bar, black);
    DeleteObject(black);
    c.ReleaseBitmapDC();
    c.SetXResolution(300);
    c.SetYResolution(300);
    ASSERT_EQ(0, c.SaveImageFile(winPath.c_str(), static_cast<short>(format),
                                 static_cast<short>(bits), format == 10 ? 20 : 0, p > 0 ? 1 : 0));
  }
}

// A small JPEG whose Exif block carries a few fields (libexif writes it).
std::vector<std::uint8_t> JpegWithExif() {
  std::vector<std::uint8_t> pixels(64 * 48 * 3, 180), jpeg;
  EXPECT_TRUE(platform::imaging::EncodeJpeg(pixels.data(), 64, 48, 64 * 3, 3, 90, jpeg));
  ExifData* ed = exif_data_new();
  const ExifByteOrder order = EXIF_BYTE_ORDER_INTEL;
  exif_data_set_byte_order(ed, order);
  auto add = [&](ExifIfd ifd, ExifTag tag) {
    ExifEntry* e = exif_entry_new();
    exif_content_add_entry(ed->ifd[ifd], e);
    exif_entry_initialize(e, tag);
    exif_entry_unref(e);
    return e;
  };
  auto text = [&](ExifTag tag, const char* value) {
    ExifEntry* e = exif_entry_new();
    exif_content_add_entry(ed->ifd[EXIF_IFD_0], e);
    e->tag = tag;
    e->format = EXIF_FORMAT_ASCII;
    e->components = std::strlen(value) + 1;
    e->size = static_cast<unsigned int>(e->components);
    e->data = static_cast<unsigned char*>(malloc(e->size));
    std::memcpy(e->data, value, e->size);
    exif_entry_unref(e);
  };
  text(EXIF_TAG_MAKE, "Maker");
  text(EXIF_TAG_MODEL, "Model 7");
  exif_set_rational(add(EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_TIME)->data, order, {1, 250});
  exif_set_srational(add(EXIF_IFD_EXIF, EXIF_TAG_SHUTTER_SPEED_VALUE)->data, order, {6, 1});
  exif_set_short(add(EXIF_IFD_EXIF, EXIF_TAG_METERING_MODE)->data, order, 5);
  exif_set_short(add(EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_PROGRAM)->data, order, 4);
  ExifEntry* comment = add(EXIF_IFD_EXIF, EXIF_TAG_USER_COMMENT);
  // "UNICODE" prefix, then "Hi" in UTF-16LE.
  static const unsigned char kComment[] = {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0, 'H', 0, 'i', 0};
  free(comment->data);
  comment->data = static_cast<unsigned char*>(malloc(sizeof(kComment)));
  std::memcpy(comment->data, kComment, sizeof(kComment));
  comment->size = comment->components = sizeof(kComment);
  unsigned char* block = nullptr;
  unsigned int length = 0;
  exif_data_save_data(ed, &block, &length);
  exif_data_unref(ed);
  std::vector<std::uint8_t> out;
  for (unsigned v : {0xFFu, 0xD8u, 0xFFu, 0xE1u, (length + 2) >> 8, (length + 2) & 0xFF})
    out.push_back(static_cast<std::uint8_t>(v));
  out.insert(out.end(), block, block + length);
  free(block);
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

std::vector<char> Bytes(const std::string& posix) {
  std::ifstream in(posix, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& posix, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(posix, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

struct Row {
  ItemRecord item;
  bool hasThumb = false;
  ThumbRecord thumb;
  TextRecord text;
  bool hasText = false;
};

class DocImportTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    InstallDocumentImport(Store());
    TheImportSettings() = ImportSettings{};
    TheImportSettings().ImportAutoOcr = 0;
    TheImportSettings().ImportAutoRotate = 0;
    m_number = AddLocalDesktop("desk");
    m_root = OpenWithRoot(KIND_LOCAL_DESKTOP, m_number);
    MakeDir(Px("in"));
  }
  void TearDown() override {
    InstallDocumentImport(TheFilingStore());
    StoreTest::TearDown();
  }

  int Import(const std::string& relative, ItemRecord* out = nullptr, const std::string& title = "",
             bool asShortcut = false, bool fromScanner = false) {
    ImportRequest request;
    request.path = Win(relative);
    request.folderPath = Win("desk");
    request.title = title;
    request.outItem = out;
    request.asShortcut = asShortcut;
    request.fromScanner = fromScanner;
    return ImportFileByKind(request, m_root);
  }

  // The row of the document titled title.ext in the root folder.
  Row Find(const std::string& title, const std::string& ext) {
    Row row;
    LONG found = 0, itemNo = 0;
    EXPECT_TRUE(Db().FindItemByName(m_root.FolderNo, title, ext, &found, &itemNo));
    row.item.ItemNo = itemNo;
    if (itemNo == 0) return row;
    Db().GetItem(row.item);
    row.thumb.ItemNo = itemNo;
    LONG has = 0;
    Db().ReadThumbnail(row.thumb, &has);
    row.hasThumb = has != 0 && !row.thumb.ThumbData.empty();
    row.text.ItemNo = itemNo;
    LONG textFound = 0;
    row.hasText = Db().ReadText(row.text, &textFound) && textFound && !row.text.TextData.empty();
    return row;
  }

  LONG m_number = 0;
  FolderRecord m_root;
};

bool IsPng(const std::vector<BYTE>& d) { return d.size() > 8 && d[0] == 0x89 && d[1] == 'P'; }
bool IsJpeg(const std::vector<BYTE>& d) { return d.size() > 2 && d[0] == 0xFF && d[1] == 0xD8; }

// Width, height and bits of thumbnail bytes, read back by the engine.
void ThumbShape(const std::vector<BYTE>& data, int& w, int& h, int& bits) {
  CLead lead;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, data.size());
  std::memcpy(GlobalLock(block), data.data(), data.size());
  GlobalUnlock(block);
  ASSERT_EQ(0, lead.LoadMemory(block, 0, 1, 1, static_cast<std::int32_t>(data.size())));
  GlobalFree(block);
  w = static_cast<int>(lead.GetImageWidth());
  h = static_cast<int>(lead.GetImageHeight());
  bits = lead.GetBitsPerPixel();
}

TEST_F(DocImportTest, FilesOfEveryKindBecomeDocuments) {
  MakeImage(Win("in/bw.tif"), 2480, 3508, 1, 29);
  MakeImage(Win("in/colour.jpg"), 1200, 800, 24, 10);
  MakeImage(Win("in/grey.png"), 300, 200, 0, 75);
  MakeImage(Win("in/pal.gif"), 200, 300, 4, 2);
  MakeImage(Win("in/photo.bmp"), 400, 300, 24, 6);
  WriteBytes(Px("in/exif.jpg"), JpegWithExif());
  MakeFile(Px("in/notes.txt"), "first line\r\nsecond line\r\n");
  MakeFile(Px("in/paper.pdf"), "%PDF-1.4\n%%EOF\n");
  MakeFile(Px("in/data.xyz"), "$$VLT Unx - not quite the signature");
  MakeFile(Px("in/plain.jpg"), "secret photo bytes");
  ASSERT_EQ(CRYPT_DONE, CryptDocumentFile(Win("in/plain.jpg").c_str(), Win("in/locked.jpg").c_str(),
                                          "pw", false));

  struct Case {
    const char* file;
    const char* title;
    const char* ext;
    LONG itemType;
    LONG extFlag;
    int thumb;  // 0 none, 1 PNG, 2 JPEG
    int thumbW, thumbH;
    bool text;
  } cases[] = {
      {"in/bw.tif", "bw", "tif", ITEM_IMAGE, 0, 1, 167, 237, false},
      {"in/colour.jpg", "colour", "jpg", ITEM_IMAGE, 0, 2, 237, 158, false},
      {"in/grey.png", "grey", "jpg", ITEM_IMAGE, 0, 1, 237, 158, false},
      {"in/pal.gif", "pal", "tif", ITEM_IMAGE, 0, 1, 158, 237, false},
      {"in/photo.bmp", "photo", "jpg", ITEM_IMAGE, 0, 2, 237, 177, false},
      {"in/exif.jpg", "exif", "jpg", ITEM_IMAGE, 0, 2, 237, 177, true},
      {"in/notes.txt", "notes", "txt", ITEM_TEXT, 0, 1, 167, 237, false},
      {"in/paper.pdf", "paper", "pdf", ITEM_PDF, 0, 0, 0, 0, false},
      {"in/data.xyz", "data", "xyz", ITEM_OTHER, 0, 0, 0, 0, false},
      {"in/locked.jpg", "locked", "jpg", ITEM_ENCRYPTED_IMAGE, 1, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ItemRecord out;
    ASSERT_EQ(IMPORT_DONE, Import(c.file, &out));
    EXPECT_TRUE(Shown().empty());
    Row row = Find(c.title, c.ext);
    ASSERT_NE(0, row.item.ItemNo);
    EXPECT_EQ(out.ItemNo, row.item.ItemNo);
    EXPECT_EQ(c.itemType, row.item.ItemType);
    EXPECT_EQ(c.extFlag, row.item.ExtFlag);
    EXPECT_EQ(m_root.FolderNo, row.item.FolderNo);
    EXPECT_TRUE(PosixExists(Px("desk/" + std::string(c.title) + "." + c.ext)));
    EXPECT_EQ(c.thumb != 0, row.hasThumb);
    if (c.thumb == 1) {
      EXPECT_TRUE(IsPng(row.thumb.ThumbData));
    }
    if (c.thumb == 2) {
      EXPECT_TRUE(IsJpeg(row.thumb.ThumbData));
    }
    if (row.hasThumb) {
      int w = 0, h = 0, bits = 0;
      ThumbShape(row.thumb.ThumbData, w, h, bits);
      EXPECT_EQ(c.thumbW, w);
      EXPECT_EQ(c.thumbH, h);
      if (c.thumb == 1) {
        EXPECT_EQ(8, bits);
      }
    }
    EXPECT_EQ(c.text, row.hasText);
  }
  // A 1-bit G4 page is copied byte for byte; a 24-bit BMP is re-encoded.
  EXPECT_EQ(Bytes(Px("in/bw.tif")), Bytes(Px("desk/bw.tif")));
  EXPECT_EQ(Bytes(Px("in/locked.jpg")), Bytes(Px("desk/locked.jpg")));
  // The text page: display size 103 x 146.
  EXPECT_EQ(103, Find("notes", "txt").thumb.ThumbSizeX);
  EXPECT_EQ(146, Find("notes", "txt").thumb.ThumbSizeY);
  // The photo information text, dated now.
  const std::string photo = Find("exif", "jpg").text.TextData;
  EXPECT_NE(std::string::npos, photo.find("【ﾒｰｶｰ名】\t\t：Maker\r\n")) << ToUtf8Lossy(photo);
  EXPECT_NE(std::string::npos, photo.find("【ｼｬｯﾀｰｽﾋﾟｰﾄﾞ】\t\t：1/64 秒\r\n"))
      << ToUtf8Lossy(photo);
  EXPECT_NE(std::string::npos, photo.find("【露光制御ﾓｰﾄﾞ】\t\t：シャッター速度優先未定義"))
      << photo;
  EXPECT_NE(std::string::npos, photo.find("【ﾕｰｻﾞｰｺﾒﾝﾄ】\t\t：Hi\r\n")) << ToUtf8Lossy(photo);
  EXPECT_EQ(std::string::npos, photo.find("Exifﾊﾞｰｼﾞｮﾝ"));
  // The same name again takes "その2".
  ASSERT_EQ(IMPORT_DONE, Import("in/notes.txt"));
  EXPECT_NE(0, Find("notesその2", "txt").item.ItemNo);
}

// A placeable Windows metafile of 400 x 300 units at 72 an inch: a red
// rectangle over its frame.
std::vector<std::uint8_t> RedMetafile() {
  std::vector<std::uint8_t> records, wmf;
  auto put = [](std::vector<std::uint8_t>& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto record = [&](unsigned function, std::initializer_list<unsigned> words) {
    put(records, 3 + static_cast<unsigned>(words.size()));
    put(records, 0);
    put(records, function);
    for (unsigned w : words) put(records, w);
  };
  record(0x020B, {0, 0});             // SetWindowOrg
  record(0x020C, {300, 400});         // SetWindowExt (y, x)
  record(0x02FC, {0, 0x00FF, 0, 0});  // CreateBrushIndirect: solid, red
  record(0x012D, {0});                // SelectObject 0
  record(0x041B, {300, 400, 0, 0});   // Rectangle (bottom, right, top, left)
  record(0x0000, {});                 // EOF
  const unsigned placeable[] = {0xCDD7, 0x9AC6, 0, 0, 0, 400, 300, 72, 0, 0};
  unsigned checksum = 0;
  for (unsigned w : placeable) {
    checksum ^= w;
    put(wmf, w);
  }
  put(wmf, checksum);
  const unsigned words = 9 + static_cast<unsigned>(records.size() / 2);
  for (unsigned w : {1u, 9u, 0x300u, words & 0xFFFF, words >> 16, 1u, 7u, 0u, 0u}) put(wmf, w);
  wmf.insert(wmf.end(), records.begin(), records.end());
  return wmf;
}

TEST_F(DocImportTest, TheRarerPictureKindsBecomeImagesWithThumbnailsAndPages) {
  // The test page (white, a black bar a quarter down) as EPS and Photoshop
  // files from the program's own writers, and a red Windows metafile made
  // by hand.
  MakeImage(Win("in/drawing.eps"), 400, 300, 0, 16);
  MakeImage(Win("in/layers.psd"), 400, 300, 24, 76);
  WriteBytes(Px("in/chart.wmf"), RedMetafile());
  using platform::imaging::Colour;
  const struct {
    const char* file;
    std::vector<std::pair<std::pair<double, double>, Colour>> points;  // parts of w and h
  } cases[] = {
      {"in/drawing.eps", {{{0.5, 85.0 / 300}, 0x000000}, {{0.5, 0.75}, 0xFFFFFF}}},
      {"in/chart.wmf", {{{0.5, 0.5}, 0x0000FF}, {{0.25, 0.75}, 0x0000FF}}},
      {"in/layers.psd", {{{0.5, 85.0 / 300}, 0x000000}, {{0.5, 0.75}, 0xFFFFFF}}},
  };
  auto near = [](Colour a, Colour b) {
    for (int s = 0; s < 24; s += 8)
      if (std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)) > 60)
        return false;
    return true;
  };
  auto check = [&](platform::imaging::CImage& image, const auto& points) {
    for (const auto& [at, colour] : points) {
      const Colour seen =
          platform::imaging::PixelColour(image, static_cast<int>(at.first * image.Width()),
                                         static_cast<int>(at.second * image.Height()));
      EXPECT_TRUE(near(colour, seen)) << at.first << "," << at.second << ": " << std::hex << seen;
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ItemRecord out;
    ASSERT_EQ(IMPORT_DONE, Import(c.file, &out));
    Row row = Find(out.Title, out.Ext);
    ASSERT_NE(0, row.item.ItemNo);
    EXPECT_EQ(ITEM_IMAGE, row.item.ItemType);
    ASSERT_TRUE(row.hasThumb);
    platform::imaging::CImage thumb;
    ASSERT_EQ(0, platform::imaging::LoadMemory(row.thumb.ThumbData.data(),
                                               row.thumb.ThumbData.size(), 0, 1, thumb));
    EXPECT_EQ(237, thumb.Width());
    check(thumb, c.points);
    // The page image stored in the desktop.
    platform::imaging::CImage page;
    ASSERT_EQ(0, platform::imaging::LoadFile(Px("desk/" + out.Title + "." + out.Ext), 0, 1, page));
    EXPECT_EQ(400, page.Width());
    EXPECT_EQ(300, page.Height());
    check(page, c.points);
  }
}

// A colour EPS drawing is filed with the colours of the page the reader
// drew: the stored picture is in colour, its circle red and its triangle
// green, and the thumbnail agrees.
TEST_F(DocImportTest, AColourEpsIsFiledInColour) {
  // 200 x 100 points: a red circle on the left, a green triangle on the
  // right (the page is drawn at 300 dpi: 834 x 417 pixels).
  MakeFile(Px("in/shapes.eps"),
           "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 200 100\n%%EndComments\n"
           "1 0 0 setrgbcolor 50 50 40 0 360 arc fill\n"
           "0 0.6 0 setrgbcolor 110 10 moveto 190 10 lineto 150 90 lineto closepath fill\n"
           "showpage\n");
  ItemRecord out;
  ASSERT_EQ(IMPORT_DONE, Import("in/shapes.eps", &out));
  Row row = Find(out.Title, out.Ext);
  ASSERT_NE(0, row.item.ItemNo);
  EXPECT_EQ(ITEM_IMAGE, row.item.ItemType);
  platform::imaging::CImage page;
  ASSERT_EQ(0, platform::imaging::LoadFile(Px("desk/" + out.Title + "." + out.Ext), 0, 1, page));
  EXPECT_EQ(24, page.Bits());
  EXPECT_NEAR(834, page.Width(), 2);
  EXPECT_NEAR(417, page.Height(), 2);
  using platform::imaging::Colour;
  auto near = [](Colour a, Colour b) {
    for (int s = 0; s < 24; s += 8)
      if (std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)) > 40)
        return false;
    return true;
  };
  const struct {
    double x, y;    // parts of the width and height
    Colour colour;  // 0x00BBGGRR
  } points[] = {{0.25, 0.5, 0x0000FF}, {0.75, 0.7, 0x009900}, {0.5, 0.07, 0xFFFFFF}};
  for (const auto& p : points) {
    const int x = static_cast<int>(p.x * page.Width()), y = static_cast<int>(p.y * page.Height());
    const Colour seen = platform::imaging::PixelColour(page, x, y);
    EXPECT_TRUE(near(p.colour, seen)) << x << "," << y << ": " << std::hex << seen;
  }
  ASSERT_TRUE(row.hasThumb);
  platform::imaging::CImage thumb;
  ASSERT_EQ(0, platform::imaging::LoadMemory(row.thumb.ThumbData.data(), row.thumb.ThumbData.size(),
                                             0, 1, thumb));
  const Colour circle = platform::imaging::PixelColour(thumb, 59, 59);
  EXPECT_TRUE(near(0x0000FF, circle)) << std::hex << circle;
}

// A picture that cannot be read stops the import with a message that
// names the file and says why.
TEST_F(DocImportTest, APictureThatCannotBeReadIsNamedWithTheReason) {
  ASSERT_NO_FATAL_FAILURE(MakeImage(Win("in/whole.psd"), 400, 300, 24, 76));
  const std::vector<char> whole = Bytes(Px("in/whole.psd"));
  ASSERT_GE(whole.size(), 200u);
  MakeFile(Px("in/cut.psd"), std::string(whole.begin(), whole.begin() + 200));
  MakeFile(Px("in/endless.eps"), "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n{ } loop\n");
  const struct {
    const char* file;
    const char* why;
  } cases[] = {
      {"in/cut.psd", "」は壊れています。"},
      {"in/endless.eps", "」は読み込みに時間がかかりすぎるため、読み込みを中止しました。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    platform::ui::ScriptMessageBox(IDOK);
    EXPECT_EQ(IMPORT_STOP, Import(c.file));
    const auto shown = Shown();
    ASSERT_EQ(1u, shown.size());
    EXPECT_SJIS_EQ("エラーが発生しました。\nファイル「" + platform::fs::PathForUser(Win(c.file)) +
                       c.why + "\n処理を中断します。",
                   shown[0]);
  }
  EXPECT_TRUE(ItemNames(m_root.FolderNo).empty());
}

// The kinds read since: filed as the import classes them (documents of
// their own, the file stored as it is), and their stored pages read by the
// program's imaging control.
TEST_F(DocImportTest, DicomWordPerfectFaxCalsAndMacPaintFilesAreFiledAndRead) {
  namespace pf = picture_fixtures;
  using platform::imaging::Colour;
  const struct {
    const char* file;
    pf::Bytes bytes;
    int format, width, height;
    std::vector<std::pair<std::pair<int, int>, Colour>> points;
  } cases[] = {
      {"scan.dic", pf::Dicom(3), 90, 6, 4, {{{0, 0}, 0x0000FF}, {{5, 3}, 0xFF0000}}},
      {"figure.wpg", pf::WordPerfect(), 54, 8, 4, {{{0, 0}, 0xFFFFFF}, {{7, 0}, 0x000000}}},
      {"page.fax", pf::Fax(), 66, 1728, 30, {{{800, 15}, 0x000000}, {{800, 5}, 0xFFFFFF}}},
      {"drawing.cal", pf::Cals(), 50, 64, 32, {{{10, 10}, 0x000000}, {{50, 20}, 0xFFFFFF}}},
      {"paint.mac", pf::MacPaint(), 51, 576, 720, {{{300, 150}, 0x000000}, {{100, 150}, 0xFFFFFF}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    WriteBytes(Px(std::string("in/") + c.file), c.bytes);
    ItemRecord out;
    ASSERT_EQ(IMPORT_DONE, Import(std::string("in/") + c.file, &out));
    const std::string stored = Win("desk/" + out.Title + "." + out.Ext);
    EXPECT_EQ(Bytes(Px(std::string("in/") + c.file)),
              Bytes(Px("desk/" + out.Title + "." + out.Ext)));
    CLead lead;
    ASSERT_EQ(0, lead.GetFileInfo(stored.c_str(), 1, 0));
    EXPECT_EQ(c.format, lead.GetInfoFormat());
    ASSERT_EQ(0, lead.LoadImageFile(stored.c_str(), 0, 1, 1));
    ASSERT_EQ(c.width, static_cast<int>(lead.GetImageWidth()));
    ASSERT_EQ(c.height, static_cast<int>(lead.GetImageHeight()));
    for (const auto& [at, colour] : c.points) {
      const Colour seen =
          platform::imaging::PixelColour(lead.Engine().Image(), at.first, at.second);
      EXPECT_EQ(colour, seen) << at.first << "," << at.second << ": " << std::hex << seen;
    }
  }
}

// A file another program holds open for writing is refused, and the
// message names it as the user knows it.
TEST_F(DocImportTest, AFileInUseIsRefusedAndNamed) {
  MakeFile(Px("in/busy.txt"), "t");
  HANDLE writer =
      CreateFile(Win("in/busy.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, writer);
  platform::ui::ScriptMessageBox(IDOK);
  EXPECT_EQ(IMPORT_REFUSED, Import("in/busy.txt"));
  CloseHandle(writer);
  const auto shown = Shown();
  ASSERT_EQ(1u, shown.size());
  EXPECT_SJIS_EQ(
      "ファイルを開けませんでした。\nこのファイルは現在使用中です。\n" + Px("in/busy.txt"),
      shown[0]);
}

TEST_F(DocImportTest, NamesRefusedAndShortcuts) {
  MakeFile(Px("in/readme"), "no extension");
  platform::ui::ScriptMessageBox(IDOK);
  EXPECT_EQ(IMPORT_REFUSED, Import("in/readme"));
  auto shown = Shown();
  ASSERT_EQ(1u, shown.size());
  EXPECT_SJIS_EQ(
      "拡張子のないファイルをインポートしようとしました。\nこのファイルはインポートできません。\n" +
          platform::fs::PathForUser(Win("in/readme")),
      shown[0]);
  // As a shortcut it becomes a shortcut document.
  ASSERT_EQ(IMPORT_DONE, Import("in/readme", nullptr, "", true));
  Row link = Find("readme へのショートカット", "lnk");
  ASSERT_NE(0, link.item.ItemNo);
  EXPECT_EQ(ITEM_SHORTCUT, link.item.ItemType);
  EXPECT_EQ(Win("in/readme"), GetShortcutTargetPath(Win("desk/readme へのショートカット.lnk")));
  // A title beginning with "." is refused, but a scanned page keeps a name.
  MakeImage(Win("in/1.bmp"), 100, 100, 1, 6);
  platform::ui::ScriptMessageBox(IDOK);
  EXPECT_EQ(IMPORT_REFUSED, Import("in/1.bmp", nullptr, ".hidden.bmp"));
  EXPECT_SJIS_EQ("ファイル名が不正です。\nこのファイルはインポートできません。\n" +
                     platform::fs::PathForUser(Win("in/1.bmp")),
                 Shown()[0]);
  EXPECT_EQ(IMPORT_DONE, Import("in/1.bmp", nullptr, ".hidden.bmp", false, true));
  EXPECT_NE(0, Find("1", "tif").item.ItemNo);
  // A forbidden character.
  platform::ui::ScriptMessageBox(IDOK);
  EXPECT_EQ(IMPORT_REFUSED, Import("in/1.bmp", nullptr, "a:b.bmp"));
  EXPECT_EQ("データ名に  \"\\/:<>*?|  は使えません。\nこのファイルはインポートできません。",
            Shown()[0]);
}

// A name the system refuses is refused for its name, not as a file in use.
TEST_F(DocImportTest, NamesWithCharactersTheSystemRefusesAreRefusedForTheirName) {
  for (const char* name : {"a:b.txt", "a|b.txt", "a?b.txt", "a\"b.txt", "a*b.txt"}) {
    SCOPED_TRACE(name);
    MakeFile(Px(std::string("in/") + name), "text");
    platform::ui::ScriptMessageBox(IDOK);
    EXPECT_EQ(IMPORT_REFUSED, Import(std::string("in/") + name));
    const auto shown = Shown();
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ("データ名に  \"\\/:<>*?|  は使えません。\nこのファイルはインポートできません。",
              shown[0]);
  }
}

// Names whose characters end in the byte of "\" come through the import, a
// drop of files, a drop of a folder and the photo information whole.
TEST_F(DocImportTest, NamesEndingInTheBackslashByteComeThroughWhole) {
  for (const char* name : quillary::testing::kTrailBackslashNames) {
    const std::string n = name;
    SCOPED_TRACE(ToUtf8Lossy(n));
    MakeFile(Px("in/" + n + ".txt"), "text");
    ItemRecord out;
    ASSERT_EQ(IMPORT_DONE, Import("in/" + n + ".txt", &out));
    EXPECT_SJIS_EQ(n, out.Title);
    EXPECT_TRUE(PosixExists(Px("desk/" + n + ".txt")));
    MakeFile(Px("in/" + n + "2.txt"), "text");
    EXPECT_TRUE(ImportDroppedFiles(1, m_root, {Win("in/" + n + "2.txt")}, false, 0, 0));
    EXPECT_NE(0, Find(n + "2", "txt").item.ItemNo);
    // A folder of that name.
    MakeFile(Px("drop/" + n + "/" + n + ".txt"), "text");
    ImportDroppedFiles(1, m_root, {Win("drop/" + n)}, false, 0, 0);
    EXPECT_EQ(std::vector<std::string>{}, Shown());
    FolderRecord folder = FolderOf(n);
    ASSERT_EQ(0, Store().FindFolderByPath(nullptr, folder, true));
    EXPECT_EQ(std::vector<std::string>{n + ".txt"}, ItemNames(folder.FolderNo));
    EXPECT_TRUE(PosixExists(Px("desk/" + n + "/" + n + ".txt")));
    // The photo information names the file by its whole name.
    WriteBytes(Px("in/" + n + ".jpg"), JpegWithExif());
    ClearFrameImportState();
    ThePhotoInfoFieldSelection().flags[0] = 1;
    theImagingCtrl.GetFileInfo(Win("in/" + n + ".jpg").c_str(), 1, 0);
    const std::string text = BuildPhotoInfoText(Win("in/" + n + ".jpg"));
    ClearFrameImportState();
    EXPECT_EQ(0u, text.find("【名称】\t\t：" + n + ".jpg\r\n")) << ToUtf8Lossy(text);
  }
}

// A text file's thumbnail reads its character set as the text extraction
// does: the same text in UTF-8 (with or without a mark, longer than what the
// thumbnail reads, cut inside a character) and in Shift-JIS gives one picture.
TEST_F(DocImportTest, TextThumbnailsDecodeTheFilesCharacterSet) {
  std::string sjis;
  while (sjis.size() < 9000) sjis += "日本語のテキストの一行目です。表示の確認。\r\n";
  const std::string utf8 = platform::text::ToUtf8(sjis).value();
  MakeFile(Px("in/sjis.txt"), sjis);
  MakeFile(Px("in/utf8.txt"), utf8);
  MakeFile(Px("in/bom.txt"), "\xEF\xBB\xBF" + utf8);
  for (const char* file : {"in/sjis.txt", "in/utf8.txt", "in/bom.txt"}) {
    ASSERT_EQ(IMPORT_DONE, Import(file)) << file;
  }
  const Row shiftJis = Find("sjis", "txt");
  ASSERT_TRUE(shiftJis.hasThumb);
  for (const char* title : {"utf8", "bom"}) {
    const Row row = Find(title, "txt");
    ASSERT_TRUE(row.hasThumb) << title;
    EXPECT_TRUE(row.thumb.ThumbData == shiftJis.thumb.ThumbData) << title;
  }
}

// A page's stored annotations are burned into its remade thumbnail, at
// their place on the page, also on a black-and-white page.
TEST_F(DocImportTest, ThumbnailsShowTheStoredAnnotations) {
  MakeImage(Win("in/marked.tif"), 1200, 600, 1, 29);
  ItemRecord item;
  ASSERT_EQ(IMPORT_DONE, Import("in/marked.tif", &item));
  AnnotationItem redaction;
  redaction.Kind = ANNOTATION_REDACTION;
  redaction.Left = 900;
  redaction.Top = 400;
  redaction.Right = 1200;
  redaction.Bottom = 600;
  redaction.Color = 0x0000FF;
  std::string line;
  FormatAnnotationLine(redaction, line);
  AnnRecord record;
  record.ItemNo = item.ItemNo;
  record.Lines = {line};
  ASSERT_TRUE(Db().WriteAnnotations(record));

  ThumbRecord thumb;
  std::string path = Win("in/marked.tif");
  ASSERT_TRUE(RenderFileImage(3, thumb, item, &path));
  CLead lead;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, thumb.ThumbData.size());
  std::memcpy(GlobalLock(block), thumb.ThumbData.data(), thumb.ThumbData.size());
  GlobalUnlock(block);
  ASSERT_EQ(0, lead.LoadMemory(block, 0, 1, 1, static_cast<std::int32_t>(thumb.ThumbData.size())));
  GlobalFree(block);
  ASSERT_EQ(lead.GetImageWidth(), 237.0f);
  auto at = [&](int x, int y) {
    return platform::imaging::PixelColour(lead.Engine().Image(), x, y);
  };
  const COLORREF marked = at(220, 110), plain = at(20, 110);
  EXPECT_GT(marked & 0xFF, 150u) << std::hex << marked;
  EXPECT_LT((marked >> 8) & 0xFF, 100u) << std::hex << marked;
  EXPECT_EQ(plain, 0xFFFFFFu) << std::hex << plain;
}

TEST_F(DocImportTest, MultiPageFilesBecomeStacks) {
  MakeImage(Win("in/scan.tif"), 800, 1000, 1, 29, 3);
  ItemRecord out;
  ASSERT_EQ(IMPORT_DONE, Import("in/scan.tif", &out));
  EXPECT_EQ(ITEM_STACK, out.ItemType);
  EXPECT_EQ("scan", out.Title);
  EXPECT_EQ(3, Db().CountStackPages(out.ItemNo));
  for (int p = 1; p <= 3; ++p) {
    ItemRecord page;
    ASSERT_TRUE(Db().GetStackPage(out.ItemNo, p, page));
    EXPECT_EQ("scanの" + std::to_string(p) + "頁目", page.Title);
    EXPECT_EQ("tif", page.Ext);
    EXPECT_TRUE(PosixExists(Px("desk/" + page.Title + ".tif")));
  }
  ItemRecord stack;
  stack.ItemNo = out.ItemNo;
  Db().GetItem(stack);
  EXPECT_EQ(1, stack.PageNo);
  ItemRecord again;
  ASSERT_EQ(IMPORT_DONE, Import("in/scan.tif", &again));
  EXPECT_EQ("scanその2", again.Title);
  ItemRecord first;
  Db().GetStackPage(again.ItemNo, 1, first);
  EXPECT_EQ("scanの1頁目その2", first.Title);
}

TEST_F(DocImportTest, VirtualPrinterFilesBecomeStacksOfTheirPages) {
  const std::string vlt = vlttest::TwoPages();
  MakeFile(Px("in/印刷.dat"), vlt);
  ItemRecord out;
  ASSERT_EQ(IMPORT_DONE, Import("in/印刷.dat", &out));
  EXPECT_EQ(ITEM_STACK, out.ItemType);
  EXPECT_EQ("印刷", out.Title);
  EXPECT_EQ(2, Db().CountStackPages(out.ItemNo));
  // Each page is stored by the import's rules for its kind of picture.
  for (int p = 1; p <= 2; ++p) {
    ItemRecord page;
    ASSERT_TRUE(Db().GetStackPage(out.ItemNo, p, page));
    EXPECT_EQ(ITEM_IMAGE, page.ItemType);
    EXPECT_EQ(p == 1 ? "tif" : "jpg", page.Ext);
  }
  // A damaged file stops the import with nothing stored.
  MakeFile(Px("in/壊れ.dat"), vlt.substr(0, 40));
  platform::ui::ScriptMessageBox(IDOK);
  EXPECT_EQ(IMPORT_STOP, Import("in/壊れ.dat"));
  LONG found = 0, itemNo = 0;
  EXPECT_TRUE(Db().FindStackByTitle(m_root.FolderNo, "壊れ", &found, &itemNo));
  EXPECT_EQ(0, itemNo);
}

TEST_F(DocImportTest, AFailureHalfWayLeavesNothingBehind) {
  MakeImage(Win("in/scan.tif"), 400, 500, 1, 29, 3);
  // Page 2 cannot be written: its name is taken by a folder.
  MakeDir(Px("desk/scanの2頁目.tif"));
  platform::ui::ScriptMessageBox(IDOK);
  EXPECT_EQ(IMPORT_STOP, Import("in/scan.tif"));
  EXPECT_EQ(1u, Shown().size());
  EXPECT_TRUE(ItemNames(m_root.FolderNo).empty());
  EXPECT_FALSE(PosixExists(Px("desk/scanの1頁目.tif")));
  LONG count = -1;
  ASSERT_TRUE(Db().CountFolderDocuments(m_root.FolderNo, &count));
  EXPECT_EQ(0, count);
}

TEST_F(DocImportTest, TheFolderLimitRefusesWholeFilesButNotScannedPages) {
  TheImportSettings().ShowFolderMax2000 = 4;
  for (int i = 0; i < 3; ++i) AddItemRow(m_root.FolderNo, "f" + std::to_string(i) + ".txt");
  MakeImage(Win("in/two.tif"), 200, 200, 1, 29, 2);
  platform::ui::ScriptMessageBox(IDOK);
  EXPECT_EQ(IMPORT_STOP, Import("in/two.tif"));
  EXPECT_EQ("データの登録は、各フォルダ 4 件までです", Shown()[0]);
  EXPECT_EQ(IMPORT_DONE, Import("in/two.tif", nullptr, "", false, true));
}

TEST_F(DocImportTest, DroppedFolderTreeIsReproducedAndRegistered) {
  MakeFile(Px("in/A/a.txt"), "text a");
  MakeDir(Px("in/A/B"));
  MakeImage(Win("in/A/B/b.jpg"), 100, 80, 24, 10);
  ImportDroppedFiles(1, m_root, {Win("in/A")}, false, 0, 0);
  EXPECT_TRUE(Shown().empty());
  const auto paths = FolderPaths();
  EXPECT_NE(paths.end(), std::find(paths.begin(), paths.end(), "A"));
  EXPECT_NE(paths.end(), std::find(paths.begin(), paths.end(), "A\\B"));
  FolderRecord a = FolderOf("A"), b = FolderOf("A\\B");
  ASSERT_EQ(0, Store().FindFolderByPath(nullptr, a, true));
  ASSERT_EQ(0, Store().FindFolderByPath(nullptr, b, true));
  EXPECT_EQ(std::vector<std::string>{"a.txt"}, ItemNames(a.FolderNo));
  EXPECT_EQ(std::vector<std::string>{"b.jpg"}, ItemNames(b.FolderNo));
  // The same folder again is refused before anything is copied.
  platform::ui::ScriptMessageBox(IDOK);
  ImportDroppedFiles(1, m_root, {Win("in/A")}, false, 0, 0);
  EXPECT_EQ("同名のフォルダが存在します。\n処理を中止します。", Shown()[0]);
}

// A dropped folder, or one inside a dropped tree, whose name the desktop's
// walks skip (hidden, a settings folder's or a work folder's) is not made:
// its documents would be filed in a folder the tree never shows. The user
// is told which were left out; the rest is copied.
TEST_F(DocImportTest, DroppedFoldersTheTreeWouldSkipAreLeftOutAndNamed) {
  MakeFile(Px("in/A/a.txt"), "a");
  MakeFile(Px("in/A/Sub/s.txt"), "s");
  MakeFile(Px("in/A/.git/config"), "g");
  MakeFile(Px("in/A/old.mdb.work/w.txt"), "w");
  MakeFile(Px("in/.hidden/h.txt"), "h");
  MakeFile(Px("in/k_QX7SETTING/k.txt"), "k");
  platform::ui::ClearModalRecords();
  platform::ui::ScriptMessageBox(IDOK);
  EXPECT_FALSE(ImportDroppedFiles(
      1, m_root, {Win("in/A"), Win("in/.hidden"), Win("in/k_QX7SETTING")}, false, 0, 0));
  const auto shown = Shown();
  ASSERT_EQ(1u, shown.size());
  EXPECT_NE(std::string::npos, shown[0].find("コピーしません")) << shown[0];
  for (const char* left : {"in/A/.git", "in/A/old.mdb.work", "in/.hidden", "in/k_QX7SETTING"}) {
    EXPECT_NE(std::string::npos, shown[0].find("\n" + platform::fs::PathForUser(Win(left))))
        << left;
    EXPECT_TRUE(PosixExists(Px(left)));
  }
  for (const char* made : {"desk/A/a.txt", "desk/A/Sub/s.txt"}) EXPECT_TRUE(PosixExists(Px(made)));
  for (const char* skipped :
       {"desk/A/.git", "desk/A/old.mdb.work", "desk/.hidden", "desk/k_QX7SETTING"})
    EXPECT_FALSE(PosixExists(Px(skipped))) << skipped;
  EXPECT_EQ((std::vector<std::string>{"", "A", "A\\Sub"}), FolderPaths());
  FolderRecord a = FolderOf("A"), sub = FolderOf("A\\Sub");
  ASSERT_EQ(0, Store().FindFolderByPath(nullptr, a, true));
  ASSERT_EQ(0, Store().FindFolderByPath(nullptr, sub, true));
  EXPECT_EQ(std::vector<std::string>{"a.txt"}, ItemNames(a.FolderNo));
  EXPECT_EQ(std::vector<std::string>{"s.txt"}, ItemNames(sub.FolderNo));
}

TEST_F(DocImportTest, DroppedFilesArePlacedFromTheDropPoint) {
  std::vector<std::string> drop;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    MakeFile(Px(std::string("in/") + name), name);
    drop.push_back(Win(std::string("in/") + name));
  }
  ImportDroppedFiles(1, m_root, drop, true, 100, 200);
  const LONG expected[3][2] = {{100, 160}, {120, 180}, {140, 200}};
  const char* titles[3] = {"a", "b", "c"};
  for (int i = 0; i < 3; ++i) {
    ThumbPosRecord pos;
    pos.ItemNo = Find(titles[i], "txt").item.ItemNo;
    ASSERT_NE(0, pos.ItemNo);
    LONG found = 0;
    ASSERT_TRUE(Db().ReadThumbPos(pos, &found));
    EXPECT_EQ(expected[i][0], pos.ThumbPosX) << titles[i];
    EXPECT_EQ(expected[i][1], pos.ThumbPosY) << titles[i];
  }
  // As shortcuts a dropped folder becomes one shortcut document.
  MakeDir(Px("in/F"));
  ImportDroppedFiles(3, m_root, {Win("in/F")}, false, 0, 0);
  EXPECT_EQ(ITEM_SHORTCUT, Find("F へのショートカット", "lnk").item.ItemType);
  EXPECT_FALSE(PosixExists(Px("desk/F")));
}

TEST_F(DocImportTest, DropsAndStackImportsAnswerWhatHappened) {
  MakeFile(Px("in/a.txt"), "a");
  MakeFile(Px("in/b.txt"), "b");
  MakeDir(Px("in/D"));
  MakeDir(Px("desk/D"));
  // Every file imported; a missing file or a folder of the same name: false,
  // with the reason told.
  EXPECT_TRUE(ImportDroppedFiles(1, m_root, {Win("in/a.txt")}, false, 0, 0));
  EXPECT_TRUE(Shown().empty());
  const struct {
    std::vector<std::string> drop;
    const char* told;
  } failures[] = {
      {{Win("in/b.txt"), Win("in/gone.txt")}, "を発見できませんでした。"},
      {{Win("in/D")}, "同名のフォルダが存在します。"},
  };
  for (const auto& failure : failures) {
    platform::ui::ClearModalRecords();
    platform::ui::ScriptMessageBox(IDOK);
    EXPECT_FALSE(ImportDroppedFiles(1, m_root, failure.drop, false, 0, 0)) << failure.told;
    // Shown() takes the records, so it is read once.
    const auto shown = Shown();
    ASSERT_EQ(1u, shown.size()) << failure.told;
    EXPECT_NE(std::string::npos, shown[0].find(failure.told)) << shown[0];
  }

  // The stack import: two files stacked is done; a stack that cannot be
  // made (a blank title) is told and answered as refused, its pages kept.
  MakeFile(Px("in/p1.txt"), "1");
  MakeFile(Px("in/p2.txt"), "2");
  const std::vector<std::string> files = {"p1.txt", "p2.txt"};
  platform::ui::ClearModalRecords();
  EXPECT_EQ(IMPORT_DONE, ImportFileStack(nullptr, nullptr, "pages", Win("in") + "\\", files,
                                         nullptr, {}, Win("desk"), nullptr, false, m_root));
  EXPECT_TRUE(Shown().empty());
  LONG found = 0, stackNo = 0;
  ASSERT_TRUE(Db().FindStackByTitle(m_root.FolderNo, "pages", &found, &stackNo));
  EXPECT_NE(0, stackNo);

  platform::ui::ScriptMessageBox(IDOK);
  EXPECT_EQ(IMPORT_REFUSED, ImportFileStack(nullptr, nullptr, "  ", Win("in") + "\\", files,
                                            nullptr, {}, Win("desk"), nullptr, false, m_root));
  const auto refused = Shown();
  ASSERT_EQ(1u, refused.size());
  EXPECT_EQ("エラーが発生しました。\n処理を中断します。", refused[0]);
}

// A progress dialog whose cancel button is pressed once the copy has moved
// the bar past 44.
class CancelDuringCopy : public IImportProgress {
 public:
  void SetPos(int pos) override { m_pos = pos; }
  bool IsCancelled() override { return m_pos > 44; }
  void SetFileName(const std::string& name) override { m_names.push_back(name); }
  void SetFileName2(const std::string&) override {}
  void SetText2(const std::string&) override {}
  int m_pos = 0;
  std::vector<std::string> m_names;
};

TEST_F(DocImportTest, ACancelDuringTheCopyLeavesNoPartialFile) {
  MakeFile(Px("in/big.csv"), std::string(400000, 'x'));
  CancelDuringCopy progress;
  ImportRequest request;
  request.progress = &progress;
  request.path = Win("in/big.csv");
  request.folderPath = Win("desk");
  EXPECT_EQ(IMPORT_STOP, ImportFileByKind(request, m_root));
  EXPECT_EQ(std::vector<std::string>{"キャンセル処理中..."}, progress.m_names);
  EXPECT_FALSE(PosixExists(Px("desk/big.csv")));
  EXPECT_TRUE(ItemNames(m_root.FolderNo).empty());
}

// A page the orientation check finds turned is stood upright whole: a
// landscape page turned by a quarter becomes a portrait page of the same
// pixels, nothing cut off and no white bands added.
TEST_F(DocImportTest, APageFoundTurnedIsStoodUprightWhole) {
  TheImportSettings().ImportAutoRotate = 1;
  struct Case {
    int angle;
    int width, height;  // of the stored page
  } cases[] = {{90, 200, 300}, {270, 200, 300}, {180, 300, 200}, {0, 300, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    TheImportServices().ocrImageFile = [&c](const std::string&, int, int, bool, bool, std::string&,
                                            int& angle) {
      angle = c.angle;
      return true;
    };
    // Grey everywhere, so that a band brought in shows as white.
    CImagingCtrl& control = theImagingCtrl;
    ASSERT_EQ(0, control.CreateBitmap(300, 200, 24));
    control.Fill(RGB(128, 128, 128));
    const std::string name = "turned" + std::to_string(c.angle);
    ASSERT_EQ(0, control.SaveImageFile(Win("in/" + name + ".bmp").c_str(), 6, 24, 0, 0));
    ASSERT_EQ(IMPORT_DONE, Import("in/" + name + ".bmp"));
    ASSERT_EQ(0, control.LoadImageFile(Win("desk/" + name + ".jpg").c_str(), 0, 1, 1));
    EXPECT_EQ(c.width, control.GetImageWidth());
    EXPECT_EQ(c.height, control.GetImageHeight());
    HDC dc = control.GetBitmapDC();
    ASSERT_NE(nullptr, dc);
    for (const auto& [x, y] : {std::pair{1, 1}, {c.width - 2, c.height - 2}, {c.width / 2, 1}}) {
      EXPECT_LT(GetRValue(GetPixel(dc, x, y)), 200) << x << "," << y;
    }
    control.ReleaseBitmapDC();
  }
  TheImportServices() = ImportServices{};
}

// ---- pictures read ahead by worker threads ----

// A progress dialog whose cancel button is pressed when the given file
// (counted from 1 by its first SetPos(0)) reaches `pos`.
class CancelAtFile : public IImportProgress {
 public:
  CancelAtFile(int file, int pos) : m_file(file), m_cancelPos(pos) {}
  void SetPos(int pos) override {
    if (pos == 0 && m_pos != 0) ++m_current;
    m_pos = pos;
  }
  bool IsCancelled() override { return m_current >= m_file && m_pos >= m_cancelPos; }
  void SetFileName(const std::string&) override {}
  void SetFileName2(const std::string&) override {}
  void SetText2(const std::string&) override {}

 private:
  int m_file, m_cancelPos;
  int m_current = 1;
  int m_pos = 0;
};

class PreparedImportTest : public DocImportTest {
 protected:
  // Imports in/<name> for each name in order as the Import command does,
  // with `workers` threads reading ahead; the results until the first stop.
  std::vector<int> ImportAll(const std::vector<std::string>& names, int workers,
                             IImportProgress* progress = nullptr) {
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(Win("in/" + name));
    std::size_t next = 0;
    const auto before = [&](std::size_t i, const std::string& path) {
      EXPECT_EQ(next++, i);
      EXPECT_EQ(paths[i], path);
    };
    return ImportChosenFiles(paths, Win("desk"), m_root, progress, before, {}, workers);
  }

  // Which of the pictures the workers read (the others the import reads
  // itself), by a preparer of their own.
  std::vector<bool> ReadByWorkers(const std::vector<std::string>& names) {
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(Win("in/" + name));
    CImportPreparer preparer(paths, 2);
    std::vector<bool> read;
    for (std::size_t i = 0; i < paths.size(); ++i) read.push_back(preparer.Take(i) != nullptr);
    return read;
  }

  // The names of the files in the desktop's folder but its databases, sorted.
  std::vector<std::string> StoredFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Px("desk"))) {
      if (entry.is_regular_file() && entry.path().extension() != ".mdb")
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Colour JPEGs are read by the workers, other pictures by the import; the
// rows follow the chosen order, each JPEG is stored as it is, and each
// thumbnail is the one the import makes of the picture itself.
TEST_F(PreparedImportTest, PicturesReadAheadAreFiledInTheirOrderWithTheirOwnThumbnails) {
  struct Picture {
    const char* name;
    int w, h, bits, format;
    bool byWorker;
    const char* stored;
  } pictures[] = {
      {"wide.jpg", 2400, 1000, 24, 10, true, "wide.jpg"},
      {"plan.png", 300, 200, 0, 75, false, "plan.jpg"},
      {"tall.jpg", 800, 1200, 24, 10, true, "tall.jpg"},
      {"big.JPG", 1600, 1300, 24, 10, true, "big.jpg"},
      {"grey.jpg", 640, 480, 0, 10, false, "grey.jpg"},
      {"small.jpeg", 640, 480, 24, 10, true, "small.jpg"},
      {"last.jpg", 1000, 2400, 24, 10, true, "last.jpg"},
  };
  std::vector<std::string> names;
  for (const Picture& p : pictures) {
    MakeImage(Win(std::string("in/") + p.name), p.w, p.h, p.bits, p.format);
    names.push_back(p.name);
  }
  const std::vector<bool> prepared = ReadByWorkers(names);
  const std::vector<int> results = ImportAll(names, 3);
  EXPECT_EQ(std::vector<int>(names.size(), IMPORT_DONE), results);
  EXPECT_TRUE(Shown().empty());
  LONG previous = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Picture& p = pictures[i];
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.byWorker, prepared[i]);
    const std::string name = p.name, stored = p.stored;
    const std::size_t dot = stored.rfind('.');
    const Row row = Find(stored.substr(0, dot), stored.substr(dot + 1));
    EXPECT_GT(row.item.ItemNo, previous);
    previous = row.item.ItemNo;
    if (p.byWorker) {
      EXPECT_EQ(Bytes(Px("in/" + name)), Bytes(Px("desk/" + stored)));
    }
    // The thumbnail the import makes of the file when it reads it itself.
    ItemRecord item;
    item.ItemType = ITEM_IMAGE;
    ThumbRecord own;
    const std::string source = Win("in/" + name);
    ASSERT_TRUE(RenderFileImage(2, own, item, &source));
    ASSERT_TRUE(row.hasThumb);
    EXPECT_TRUE(row.thumb.ThumbData == own.ThumbData);
    EXPECT_EQ(own.ThumbSizeX, row.thumb.ThumbSizeX);
    EXPECT_EQ(own.ThumbSizeY, row.thumb.ThumbSizeY);
  }
  std::vector<std::string> stored;
  for (const Picture& p : pictures) stored.push_back(p.stored);
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, StoredFiles());
}

// A picture read ahead whose pixels must change is loaded first: turned by
// the orientation check, or stored in another format; the control held
// another picture before, which must not be what is turned or stored.
TEST_F(PreparedImportTest, APictureReadAheadIsLoadedWhenItsPixelsChange) {
  struct Case {
    int angle;
    int fullColourFormat;  // the import setting: 1 JPEG, 3 PNG
    const char* title;
    const char* ext;  // of the stored file
    int width, height;
  } cases[] = {
      {90, 1, "turned", "jpg", 1000, 2400},
      {0, 3, "aspng", "png", 2400, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TheImportSettings().ImportAutoRotate = 1;
    TheImportSettings().ImportFormat[3] = c.fullColourFormat;
    TheImportServices().ocrImageFile = [&c](const std::string& path, int, int, bool, bool,
                                            std::string&, int& angle) {
      angle = path.find(c.title) != std::string::npos ? c.angle : 0;
      return true;
    };
    const std::string title = c.title;
    MakeImage(Win("in/" + title + ".jpg"), 2400, 1000, 24, 10);
    MakeImage(Win("in/" + title + "_first.bmp"), 300, 500, 24, 6);
    const std::vector<std::string> names = {title + "_first.bmp", title + ".jpg"};
    EXPECT_EQ((std::vector<bool>{false, true}), ReadByWorkers(names));
    EXPECT_EQ((std::vector<int>{IMPORT_DONE, IMPORT_DONE}), ImportAll(names, 2));
    CImagingCtrl& control = theImagingCtrl;
    ASSERT_EQ(0, control.LoadImageFile(Win("desk/" + title + "." + c.ext).c_str(), 0, 1, 1));
    EXPECT_EQ(c.width, control.GetImageWidth());
    EXPECT_EQ(c.height, control.GetImageHeight());
    const Row row = Find(title, c.ext);
    ASSERT_TRUE(row.hasThumb);
    int w = 0, h = 0, bits = 0;
    ThumbShape(row.thumb.ThumbData, w, h, bits);
    EXPECT_EQ(c.width > c.height, w > h);
  }
  TheImportServices() = ImportServices{};
}

// A metafile without its placeable header: its size is known once its
// reader has read it.
std::vector<std::uint8_t> BareMetafile() {
  std::vector<std::uint8_t> wmf;
  auto word = [&wmf](unsigned w) {
    wmf.push_back(static_cast<std::uint8_t>(w));
    wmf.push_back(static_cast<std::uint8_t>(w >> 8));
  };
  // The header (in words: 9 of its own, 5 + 5 + 7 + 4 + 7 + 3 of records),
  // the window of 40 x 20 units, a black rectangle over it and the end.
  for (unsigned w : {1u, 9u, 0x300u, 40u, 0u, 1u, 7u, 0u, 0u}) word(w);
  for (unsigned w :
       {5u, 0u, 0x020Bu, 0u,      0u, 5u, 0u, 0x020Cu, 20u, 40u, 7u, 0u, 0x02FCu, 0u, 0u, 0u,
        0u, 4u, 0u,      0x012Du, 0u, 7u, 0u, 0x041Bu, 20u, 40u, 0u, 0u, 3u,      0u, 0u})
    word(w);
  return wmf;
}

// On a kernel without Landlock the reader of the rarer picture kinds reads
// nothing: of an import of four files, an EPS page and a metafile whose
// size only its reader tells are each named with why (their reader cannot
// be confined here, not a kind this system cannot read) and left out, and
// the other two are filed.
TEST_F(PreparedImportTest, WithoutLandlockThePicturesItsReaderReadsAreLeftOutWithWhy) {
  MakeImage(Win("in/first.png"), 200, 100, 24, 75);
  MakeFile(Px("in/figure.eps"),
           "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 10\n0 0 5 5 rectfill\nshowpage\n");
  WriteBytes(Px("in/drawing.wmf"), BareMetafile());
  MakeImage(Win("in/last.png"), 200, 100, 24, 75);
  quillary::testing::CStandInReaders readers(quillary::testing::ReaderSystem::WithoutLandlock);
  platform::ui::ScriptMessageBox(IDOK);
  platform::ui::ScriptMessageBox(IDOK);
  EXPECT_EQ((std::vector<int>{IMPORT_DONE, IMPORT_REFUSED, IMPORT_REFUSED, IMPORT_DONE}),
            ImportAll({"first.png", "figure.eps", "drawing.wmf", "last.png"}, 0));
  const auto shown = Shown();
  ASSERT_EQ(2u, shown.size());
  for (int i = 0; i < 2; ++i) {
    const std::string file = i == 0 ? "in/figure.eps" : "in/drawing.wmf";
    EXPECT_SJIS_EQ(
        "エラーが発生しました。\nファイル「" + platform::fs::PathForUser(Win(file)) +
            "」は読み込めませんでした。\n"
            "このシステムでは、この種類の画像を読み込むプログラムを\n"
            "隔離して動かすことができません（カーネルが Landlock に対応していない場合など）。\n"
            "詳しくは、ヘルプの「初めにお読みください」をご覧ください。"
            "\nこのファイルはインポートできません。",
        shown[i]);
  }
  std::vector<std::string> filed = ItemNames(m_root.FolderNo);
  std::sort(filed.begin(), filed.end());
  ASSERT_EQ(2u, filed.size());
  EXPECT_EQ(0u, filed[0].rfind("first.", 0)) << filed[0];
  EXPECT_EQ(0u, filed[1].rfind("last.", 0)) << filed[1];
}

// The first file is named before the recognition hears of the pages: that
// starts the engine, which at a program's first import keeps the progress
// window from the event loop for a while, and the window would show no
// name till then. The others are named each before it is filed.
TEST_F(PreparedImportTest, TheFirstFileIsNamedBeforeTheRecognitionHearsOfThePages) {
  TheImportSettings().ImportAutoOcr = 1;
  std::vector<std::string> events;
  TheImportServices().announceOcrPages =
      [&events](const std::vector<std::pair<std::string, int>>& pages, int, bool, bool) {
        events.push_back("pages " + std::to_string(pages.size()));
      };
  std::vector<std::string> paths;
  for (const char* name : {"a.png", "b.png", "c.png"}) {
    MakeImage(Win(std::string("in/") + name), 200, 100, 24, 75);
    paths.push_back(Win(std::string("in/") + name));
  }
  const auto named = [&events](std::size_t i, const std::string&) {
    events.push_back("file " + std::to_string(i));
  };
  EXPECT_EQ(std::vector<int>(3, IMPORT_DONE),
            ImportChosenFiles(paths, Win("desk"), m_root, nullptr, named));
  EXPECT_EQ((std::vector<std::string>{"file 0", "pages 3", "file 1", "file 2"}), events);
  TheImportServices() = ImportServices{};
}

// A stop in the middle of a file, while the workers are files ahead,
// leaves the files before it filed and nothing of the others.
TEST_F(PreparedImportTest, ACancelMidWayLeavesOnlyTheFilesBeforeIt) {
  std::vector<std::string> names;
  for (int i = 1; i <= 6; ++i) {
    names.push_back("p" + std::to_string(i) + ".jpg");
    MakeImage(Win("in/" + names.back()), 1800, 1200, 24, 10);
  }
  CancelAtFile progress(3, 40);
  EXPECT_EQ((std::vector<int>{IMPORT_DONE, IMPORT_DONE, IMPORT_STOP}),
            ImportAll(names, 4, &progress));
  EXPECT_EQ((std::vector<std::string>{"p1.jpg", "p2.jpg"}), ItemNames(m_root.FolderNo));
  EXPECT_EQ((std::vector<std::string>{"p1.jpg", "p2.jpg"}), StoredFiles());
  EXPECT_TRUE(Shown().empty());
}

// A damaged picture among good ones: its worker gives it up, the import
// reads it itself, tells the user and stops there, the files before it
// filed and nothing of it left.
TEST_F(PreparedImportTest, ADamagedPictureAmongGoodOnesStopsTheImportThere) {
  MakeImage(Win("in/good1.jpg"), 1800, 1200, 24, 10);
  MakeImage(Win("in/whole.jpg"), 1800, 1200, 24, 10);
  const std::vector<char> whole = Bytes(Px("in/whole.jpg"));
  MakeFile(Px("in/cut.jpg"), std::string(whole.begin(), whole.begin() + whole.size() / 3));
  MakeImage(Win("in/good2.jpg"), 1800, 1200, 24, 10);
  platform::ui::ScriptMessageBox(IDOK);
  const std::vector<std::string> names = {"good1.jpg", "cut.jpg", "good2.jpg"};
  EXPECT_EQ((std::vector<bool>{true, false, true}), ReadByWorkers(names));
  EXPECT_EQ((std::vector<int>{IMPORT_DONE, IMPORT_STOP}), ImportAll(names, 3));
  EXPECT_EQ(1u, Shown().size());
  EXPECT_EQ((std::vector<std::string>{"good1.jpg"}), ItemNames(m_root.FolderNo));
  EXPECT_EQ((std::vector<std::string>{"good1.jpg"}), StoredFiles());
}

// A pipe named like a picture is refused at once and holds no worker: one
// waiting in its open for a writer would keep the import, and the end of
// the preparer, waiting for ever.
TEST_F(PreparedImportTest, APipeNamedLikeAPictureHoldsNoWorker) {
  MakeImage(Win("in/before.jpg"), 640, 480, 24, 10);
  ASSERT_EQ(0, mkfifo(Px("in/pipe.jpg").c_str(), 0600));
  MakeImage(Win("in/after.jpg"), 640, 480, 24, 10);
  const std::vector<std::string> paths = {Win("in/before.jpg"), Win("in/pipe.jpg"),
                                          Win("in/after.jpg")};
  bool held = false;
  std::vector<bool> read;
  {
    CImportPreparer preparer(paths, 1);
    // A worker still waiting after many rounds is let go by a writer of the
    // test's own, which can open the pipe only while a reader waits in it.
    int rounds = 0;
    const auto wait = [&] {
      if (held || ++rounds < 300) return;
      const int writer = open(Px("in/pipe.jpg").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer < 0) return;
      held = true;
      close(writer);
    };
    for (std::size_t i = 0; i < paths.size(); ++i)
      read.push_back(preparer.Take(i, wait) != nullptr);
  }
  EXPECT_FALSE(held);
  EXPECT_EQ((std::vector<bool>{true, false, true}), read);
}

TEST_F(DocImportTest, FolderSyncRegistersThroughTheImport) {
  MakeImage(Win("desk/found.jpg"), 100, 80, 24, 10);
  MakeFile(Px("desk/found.jpg.txt"), "companion");
  MakeImage(Win("desk/multi.tif"), 100, 100, 1, 29, 3);
  ASSERT_FALSE(Store().SyncFolderWithDisk(nullptr, m_root, 1));
  Row found = Find("found", "jpg");
  ASSERT_NE(0, found.item.ItemNo);
  EXPECT_TRUE(found.hasThumb);
  EXPECT_EQ("companion", found.text.TextData);
  // The multi-page file was expanded into a stack and hidden.
  LONG stackFound = 0, stackNo = 0;
  ASSERT_TRUE(Db().FindStackByTitle(m_root.FolderNo, "multi", &stackFound, &stackNo));
  EXPECT_NE(0, stackNo);
  EXPECT_TRUE(GetFileAttributes(Win("desk/multi.tif").c_str()) & FILE_ATTRIBUTE_HIDDEN);
}

// Files named like the files the database engine keeps beside a database
// file (journal, write-ahead log, shared memory, super-journal) are filed as
// documents and stay so. Only beside the desktop's own main and thumbnail
// file are such names the engine's: there the import gives the file a free
// name, as it does to a name that is taken. The desktop opened again (which
// removes the stale super-journals beside its files) and its folders
// synchronised, every document is there with its file as it was imported.
TEST_F(DocImportTest, FilesNamedLikeTheDatabaseEnginesFilesStayDocuments) {
  const std::string listsNothing(1, '\0');
  struct Case {
    const char* folder;  // below the desktop's folder
    const char* name;
    std::string content;
    const char* filed;  // the stored file's name
  };
  const Case cases[] = {
      {"", "x.mdb-wal", "log", "x.mdb-wal"},
      {"", "x.mdb-shm", "memory", "x.mdb-shm"},
      {"", "x.mdb-journal", "journal", "x.mdb-journal"},
      {"", "x.mdb-mj0123ABCD", "", "x.mdb-mj0123ABCD"},
      {"", "x.mdb-mj0123abcd9", listsNothing, "x.mdb-mj0123abcd9"},
      {"", "qx7.mdb-wal", "main log", "qx7その2.mdb-wal"},
      {"", "qx7.mdb-shm", "main memory", "qx7その2.mdb-shm"},
      {"", "qx7.mdb-journal", "main journal", "qx7その2.mdb-journal"},
      {"", "qx7.mdb-mj0123ABCD", "", "qx7その2.mdb-mj0123ABCD"},
      {"", "qx7thumb.mdb-mj0123abcd9", listsNothing, "qx7thumbその2.mdb-mj0123abcd9"},
      {"", "QX7THUMB.MDB-JOURNAL", "thumbnail journal", "QX7THUMBその2.MDB-JOURNAL"},
      {"sub", "qx7.mdb-wal", "sub log", "qx7.mdb-wal"},
      {"sub", "qx7.mdb-mj0123ABCD", "", "qx7.mdb-mj0123ABCD"},
  };
  MakeDir(Px("desk/sub"));
  FolderRecord sub = FolderOf("sub");
  ASSERT_EQ(0, Store().FindFolderByPath(nullptr, sub, false));
  const auto place = [](const Case& c) {
    return std::string("desk/") + c.folder + (*c.folder ? "/" : "") + c.filed;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " " + c.name);
    const std::string source = std::string("in/") + (*c.folder ? c.folder : "top") + "/" + c.name;
    MakeFile(Px(source), c.content);
    ImportRequest request;
    request.path = Win(source);
    request.folderPath = *c.folder ? Win(std::string("desk/") + c.folder) : Win("desk");
    EXPECT_EQ(IMPORT_DONE, ImportFileByKind(request, *c.folder ? sub : m_root));
    EXPECT_TRUE(PosixExists(Px(place(c))));
  }
  EXPECT_EQ(std::vector<std::string>{}, Shown());

  Store().CloseDesktop(KIND_LOCAL_DESKTOP);
  m_root = OpenWithRoot(KIND_LOCAL_DESKTOP, m_number);
  sub = FolderOf("sub");
  ASSERT_EQ(0, Store().FindFolderByPath(nullptr, sub, true));
  EXPECT_FALSE(Store().SyncFolderWithDisk(nullptr, m_root, 1));
  EXPECT_FALSE(Store().SyncFolderWithDisk(nullptr, sub, 1));
  std::vector<std::string> top, below;
  for (const Case& c : cases) {
    SCOPED_TRACE(place(c));
    (*c.folder ? below : top).push_back(c.filed);
    ASSERT_TRUE(PosixExists(Px(place(c))));
    const std::vector<char> bytes = Bytes(Px(place(c)));
    EXPECT_EQ(c.content, std::string(bytes.begin(), bytes.end()));
  }
  std::sort(top.begin(), top.end());
  std::sort(below.begin(), below.end());
  EXPECT_EQ(top, ItemNames(m_root.FolderNo));
  EXPECT_EQ(below, ItemNames(sub.FolderNo));
}

// A file lying beside the desktop's main and thumbnail file under the name
// of one of the database engine's or the program's work files there is
// never registered in place (the folder's listing would drop its row at the
// next opening, and the file may be the engine's or the program's own); the
// same names in a folder of the desktop are the user's and are registered.
// A hidden name, or the text of another file of the folder, is registered
// nowhere. Nothing is renamed, moved or deleted.
TEST_F(DocImportTest, NoFileBesideTheDatabaseIsRegisteredUnderTheEnginesNames) {
  MakeDir(Px("desk/sub"));
  FolderRecord sub = FolderOf("sub");
  ASSERT_EQ(0, Store().FindFolderByPath(nullptr, sub, false));
  struct Case {
    std::string name;
    bool inSub;  // registered in the folder below; never in the root
  };
  std::vector<Case> cases;
  for (const char* name : quillary::testing::kDesktopEngineFileNamesInOtherLetters)
    cases.push_back({name, true});
  for (const char* name : {"qx7.mdb.compacting", "qx7thumb.MDB.bk.new", "QX7CONV.mdb"})
    cases.push_back({name, true});
  cases.push_back({".memo.txt", false});
  cases.push_back({"請求書.pdf.txt", false});
  std::vector<std::string> registered;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (FolderRecord* folder : {&m_root, &sub}) {
      const std::string place = folder == &sub ? "desk/sub" : "desk";
      MakeFile(Px(place + "/" + c.name), c.name);
      MakeFile(Px(place + "/請求書.pdf"), "the text's file");
      LONG count = 0;
      EXPECT_FALSE(
          ImportFilesToFolder(*folder, Win(place), c.name, count, 2000, RegisterOptions()));
      EXPECT_EQ(folder == &sub && c.inSub ? 1 : 0, count);
      const std::vector<char> bytes = Bytes(Px(place + "/" + c.name));
      EXPECT_EQ(c.name, std::string(bytes.begin(), bytes.end()));
    }
    if (c.inSub) registered.push_back(c.name);
  }
  std::sort(registered.begin(), registered.end());
  EXPECT_EQ(std::vector<std::string>{}, ItemNames(m_root.FolderNo));
  EXPECT_EQ(registered, ItemNames(sub.FolderNo));
}

// A pipe, a socket or a link to a pipe under a document's name in a folder
// of the desktop is never filed, and neither the folder's listing nor the
// registration waits in the pipe's opening; the folder's files are filed. A
// document whose file was swapped for a pipe keeps its row and is not filed
// again. The import's check says such a file, or one the user may not
// read, cannot be read, where a file another program writes is in use.
TEST_F(DocImportTest, PipesSocketsAndLinksToPipesAreNeverFiled) {
  MakeDir(Px("desk/sub"));
  FolderRecord sub = FolderOf("sub");
  ASSERT_EQ(0, Store().FindFolderByPath(nullptr, sub, false));
  std::vector<int> sockets;
  std::vector<std::string> pipes;
  for (const std::string place : {"desk", "desk/sub"}) {
    MakeFile(Px(place + "/a.txt"), "a");
    pipes.push_back(Px(place + "/report.txt"));
    ASSERT_EQ(0, mkfifo(pipes.back().c_str(), 0600));
    ASSERT_EQ(0, symlink(pipes.back().c_str(), Px(place + "/pipelink.txt").c_str()));
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockets.push_back(listener);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = Px(place + "/sock.txt");
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
  }
  const auto sync = [&] {
    quillary::testing::CPipeWatch watch(pipes);
    EXPECT_FALSE(Store().SyncFolderWithDisk(nullptr, m_root, 1));
    EXPECT_FALSE(Store().SyncFolderWithDisk(nullptr, sub, 1));
    EXPECT_FALSE(watch.Stop()) << "the refresh waited in a pipe's opening";
  };
  sync();
  const std::vector<std::string> filed{"a.txt"};
  EXPECT_EQ(filed, ItemNames(m_root.FolderNo));
  EXPECT_EQ(filed, ItemNames(sub.FolderNo));

  // Registered by name (as a hand-over does), none of them becomes a document.
  for (const char* name : {"report.txt", "pipelink.txt", "sock.txt"}) {
    SCOPED_TRACE(name);
    quillary::testing::CPipeWatch watch(pipes);
    LONG count = 1;
    EXPECT_FALSE(ImportFilesToFolder(m_root, Win("desk"), name, count, 2000, RegisterOptions()));
    EXPECT_FALSE(watch.Stop()) << "the registration waited in a pipe's opening";
    EXPECT_EQ(1, count);
  }
  EXPECT_EQ(filed, ItemNames(m_root.FolderNo));

  // The document's file swapped for a pipe.
  LONG found = 0, before = 0, after = 0;
  ASSERT_TRUE(Db().FindItemByName(m_root.FolderNo, "a", "txt", &found, &before));
  ASSERT_EQ(0, unlink(Px("desk/a.txt").c_str()));
  pipes.push_back(Px("desk/a.txt"));
  ASSERT_EQ(0, mkfifo(pipes.back().c_str(), 0600));
  sync();
  EXPECT_EQ(filed, ItemNames(m_root.FolderNo));
  ASSERT_TRUE(Db().FindItemByName(m_root.FolderNo, "a", "txt", &found, &after));
  EXPECT_EQ(before, after);

  // What the import tells the user (as a user without the rights that
  // override file permissions).
  MakeFile(Px("in/closed.txt"), "closed");
  ASSERT_EQ(0, chmod(Px("in/closed.txt").c_str(), 0));
  MakeFile(Px("in/held.txt"), "held");
  HANDLE writer =
      CreateFile(Win("in/held.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, writer);
  const struct {
    const char* relative;
    const char* reason;
  } messages[] = {{"desk/report.txt", "このファイルは読み込めません。"},
                  {"desk/sub/pipelink.txt", "このファイルは読み込めません。"},
                  {"desk/sock.txt", "このファイルは読み込めません。"},
                  {"in/closed.txt", "このファイルは読み込めません。"},
                  {"in/held.txt", "このファイルは現在使用中です。"}};
  for (const auto& m : messages) {
    SCOPED_TRACE(m.relative);
    platform::ui::ClearModalRecords();
    platform::ui::ScriptMessageBox(IDOK);
    quillary::testing::CPipeWatch watch(pipes);
    const quillary::testing::CWithoutFileRights user;
    ASSERT_TRUE(user.Dropped());
    int kind = -1;
    EXPECT_TRUE(ClassifyImportFile(kind, Win(m.relative), true));
    EXPECT_FALSE(watch.Stop()) << "the import's check waited in a pipe's opening";
    ASSERT_EQ(1u, platform::ui::ModalRecords().size());
    EXPECT_SJIS_EQ(std::string("ファイルを開けませんでした。\n") + m.reason + "\n" +
                       platform::fs::PathForUser(Win(m.relative)),
                   platform::ui::ModalRecords()[0].text);
  }
  CloseHandle(writer);
  for (int listener : sockets) close(listener);
}

TEST(ImportClassification, KindsBySignatureAndExtension) {
  const std::string dir = (std::filesystem::temp_directory_path() / "qximport.XXXXXX").string();
  std::string pattern = dir;
  ASSERT_NE(nullptr, mkdtemp(pattern.data()));
  const auto P = [&](const char* name) { return pattern + "/" + name; };
  const auto W = [&](const char* name) { return WinPath(P(name)); };
  MakeFile(P("noise.wav"), "not a wave file");
  MakeFile(P("real.wav"), std::string("RIFF\x10\0\0\0WAVEfmt ", 16));
  MakeFile(P("printer.dat"), "$$VLT Uni and more");
  MakeFile(P("printer.txt"), "$$VLT Uni and more");
  MakeFile(P("plan.drw"), std::string("Glp Draw\0rest", 13));
  MakeFile(P("x.txt"), "t");
  MakeFile(P("x.jpg"), "j");
  MakeFile(P("x.abc"), "a");
  for (const char* name : {"x.txt", "x.jpg", "x.abc", "noise.wav"}) {
    const std::string enc = std::string("enc_") + name;
    ASSERT_EQ(CRYPT_DONE, CryptDocumentFile(W(name).c_str(), W(enc.c_str()).c_str(), "pw", false));
  }
  struct Case {
    const char* name;
    int kind;
  } cases[] = {{"noise.wav", IMPORT_OTHER},
               {"real.wav", IMPORT_SOUND},
               {"enc_noise.wav", IMPORT_SOUND},
               {"enc_x.txt", IMPORT_TEXT},
               {"enc_x.jpg", IMPORT_ENCRYPTED_IMAGE},
               {"enc_x.abc", IMPORT_OTHER},
               {"printer.dat", IMPORT_VIRTUAL_PRINTER},
               {"printer.txt", IMPORT_TEXT},
               {"plan.drw", IMPORT_DRAWING},
               {"x.abc", IMPORT_OTHER}};
  for (const Case& c : cases) {
    int kind = -1;
    EXPECT_FALSE(ClassifyImportFile(kind, W(c.name), false)) << c.name;
    EXPECT_EQ(c.kind, kind) << c.name;
  }
  // A file another opener holds for writing is in use.
  HANDLE writer = CreateFile(W("x.abc").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, writer);
  int kind = -1;
  EXPECT_TRUE(ClassifyImportFile(kind, W("x.abc"), false));
  EXPECT_FALSE(OpensExclusively(W("x.abc")));
  CloseHandle(writer);
  EXPECT_TRUE(OpensExclusively(W("x.abc")));
  // a.jpg.txt beside a.jpg takes the name a.jpgその2.
  MakeFile(P("a.jpg"), "j");
  int counter = 1;
  EXPECT_EQ("a.jpgその2",
            MakeUniqueDataName(counter, WinPath(pattern) + "\\", "a.jpg", "", "txt", ""));
  std::filesystem::remove_all(pattern);
}

TEST(ImportStorage, FormatChoices) {
  EXPECT_TRUE(IsSameImageFormat(10, 98, 24, 24));
  EXPECT_FALSE(IsSameImageFormat(10, 11, 24, 24));
  EXPECT_FALSE(IsSameImageFormat(6, 6, 1, 8));
  EXPECT_EQ(0x78563412u, SwapBytes32(0x12345678u));
  TheImportSettings() = ImportSettings{};
  TheImportSettings().ImportFormat[3] = 1;
  TheImportSettings().ImportJpegComp = 0;
  int format = 6, bits = 24, quality = 0;
  std::string ext = "bmp";
  ApplyImportFormatSettings(&format, &bits, &quality, &ext);
  EXPECT_EQ(10, format);
  EXPECT_EQ(200, quality);
  EXPECT_EQ("jpg", ext);
  format = 17;
  bits = 4;
  TheImportSettings().ImportFormat[2] = 2;
  ApplyImportFormatSettings(&format, &bits, &quality, &ext);
  EXPECT_EQ(75, format);
  EXPECT_EQ(4, bits);
  TheImportSettings() = ImportSettings{};
}

TEST(PhotoInfo, ExifBlockTestAndValues) {
  std::string pattern = (std::filesystem::temp_directory_path() / "qxexif.XXXXXX").string();
  ASSERT_NE(nullptr, mkdtemp(pattern.data()));
  const auto W = [&](const std::string& name) { return WinPath(pattern + "/" + name); };
  const std::vector<std::uint8_t> exif = JpegWithExif();
  WriteBytes(pattern + "/a.jpg", exif);
  WriteBytes(pattern + "/a.Jpg", exif);
  std::vector<std::uint8_t> badOrder = exif;
  badOrder[12] = 'X';
  WriteBytes(pattern + "/b.jpg", badOrder);
  std::vector<std::uint8_t> jfif = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0};
  jfif.resize(40, 0);
  WriteBytes(pattern + "/c.jpeg", jfif);
  EXPECT_EQ(1, HasExifBlock(W("a.jpg")));
  EXPECT_EQ(-100, HasExifBlock(W("a.Jpg")));
  EXPECT_EQ(-101, HasExifBlock(W("b.jpg")));
  EXPECT_EQ(-100, HasExifBlock(W("c.jpeg")));
  EXPECT_EQ(-102, HasExifBlock(W("missing.jpg")));
  char buffer[128];
  ASSERT_TRUE(ExifValueText(0xA0, 4, buffer, sizeof buffer));
  EXPECT_STREQ("シャッター速度優先未定義", buffer);
  EXPECT_FALSE(ExifValueText(0xA0, 9, buffer, sizeof buffer));
  EXPECT_FALSE(ExifValueText(0x20, 5, buffer, 4));
  // Nine lines selected give nine lines.
  ClearFrameImportState();
  for (int i = 0; i < 9; ++i) ThePhotoInfoFieldSelection().flags[i] = 1;
  theImagingCtrl.GetFileInfo(W("a.jpg").c_str(), 1, 0);
  const std::string text = BuildPhotoInfoText(W("a.jpg"));
  ClearFrameImportState();
  int lines = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
    ++lines;
  EXPECT_EQ(9, lines);
  EXPECT_EQ(0u, text.find("【名称】\t\t：a.jpg\r\n"));
  std::filesystem::remove_all(pattern);
}

TEST(ImageReduce, KernelsSizesAndValues) {
  PictInfo page;
  page.width = 2480;
  page.height = 3508;
  page.bytesPerRow = 310;
  page.bitsPerPixel = 1;
  page.xResolution = page.yResolution = 300;
  page.bits.assign(static_cast<std::size_t>(page.bytesPerRow) * page.height, 0);
  // A full 16 x 16 block at the top left, a single bit at (40, 0).
  for (int y = 0; y < 16; ++y) page.bits[y * 310] = page.bits[y * 310 + 1] = 0xFF;
  page.bits[5] = 0x80;
  PictInfo out;
  struct Case {
    double factor;
    int w, h, full;
  } cases[] = {{0.5, 1240, 1754, 254}, {0.333, 827, 1169, 255}, {0.666, 1653, 2338, 254},
               {0.125, 310, 439, 248}, {0.063, 155, 219, 224},  {0.25, 620, 877, 252},
               {0.4, 992, 1403, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factor);
    ASSERT_EQ(REDUCE_DONE, ReduceImage(page, out, c.factor));
    EXPECT_EQ(c.w, out.width);
    EXPECT_EQ(c.h, out.height);
    EXPECT_EQ(0, out.bytesPerRow % 4);
    EXPECT_EQ(c.full, out.bits[0]);
  }
  ASSERT_EQ(REDUCE_DONE, ReduceImage(page, out, 0.5));
  EXPECT_EQ(63, out.bits[20]);
  EXPECT_EQ(150, out.xResolution);
  // Seven rows at 0.5: four rows, the last from rows 5 and 6.
  PictInfo seven;
  seven.width = 8;
  seven.height = 7;
  seven.bytesPerRow = 1;
  seven.bitsPerPixel = 1;
  seven.bits = {0, 0, 0, 0, 0, 0xC0, 0xC0};
  ASSERT_EQ(REDUCE_DONE, ReduceImage(seven, out, 0.5));
  EXPECT_EQ(4, out.height);
  EXPECT_EQ(254, out.bits[3 * out.bytesPerRow]);
  // Refusals leave the destination alone.
  out.bits.assign(3, 7);
  PictInfo grey = seven;
  grey.bitsPerPixel = 8;
  grey.bytesPerRow = 8;
  grey.bits.assign(56, 0);
  EXPECT_EQ(REDUCE_BAD_SOURCE, ReduceImage(grey, out, 0.5));
  EXPECT_EQ(REDUCE_BAD_SOURCE, ReduceImage(seven, out, 1.0));
  EXPECT_EQ(REDUCE_BAD_SOURCE, ReduceImage(seven, out, 0.0));
  EXPECT_EQ(3u, out.bits.size());
}

// The skew of the control's 1-bit page in degrees, as Leptonica finds it.
float SkewOf(CLead& lead) {
  Pix* pix = lead.Engine().Image().GetPix();
  Pix* work = pixInvert(nullptr, pix);
  l_float32 angle = 0, conf = 0;
  pixFindSkew(work, &angle, &conf);
  pixDestroy(&work);
  return angle;
}

TEST(ScanCleanUp, DeskewStraightensAPageTurnedThreeDegrees) {
  CLead lead;
  ASSERT_EQ(0, lead.CreateBitmap(1200, 1600, 1));
  lead.Fill(0xFFFFFF);
  HDC dc = lead.GetBitmapDC();
  HBRUSH black = CreateSolidBrush(0);
  for (int y = 100; y < 1500; y += 40) {
    for (int x = 100; x < 1100; x += 60) {
      RECT word{x, y, x + 45, y + 14};
      FillRect(dc, &word, black);
    }
  }
  DeleteObject(black);
  lead.ReleaseBitmapDC();
  lead.Rotate(300, 0, 0xFFFFFF);
  ASSERT_GT(std::fabs(SkewOf(lead)), 2.5f);
  // A speck is removed by the despeckle.
  CleanUpImportedImage(lead, true, true);
  EXPECT_LT(std::fabs(SkewOf(lead)), 0.3f);
  EXPECT_EQ(1, lead.GetBitsPerPixel());
  // A straight page is left alone.
  const std::uint64_t version = lead.ImageVersion();
  CleanUpImportedImage(lead, true, false);
  EXPECT_EQ(version, lead.ImageVersion());
}

}  // namespace
}  // namespace fstest

int main(int argc, char** argv) {
  char root[] = "/tmp/quillary-import-test-XXXXXX";
  if (mkdtemp(root) == nullptr) return 2;
  const std::string base = root;
  for (const char* sub : {"/home", "/config", "/data", "/run"}) mkdir((base + sub).c_str(), 0700);
  setenv("HOME", (base + "/home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (base + "/run").c_str(), 1);
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(base, ignored);
  return result;
}
