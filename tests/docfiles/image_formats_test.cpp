// Format vocabulary, the format and depth lists of dialogs, thumbnail display sizes and name
// checks.
#include "docfiles/image_formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/name_rules.h"
#include "platform/imaging/image.h"
#include "platform/imaging/io.h"
#include "platform/imaging/result.h"
#include "tests/support/cp932_testing.h"

namespace {

// Checks the lookup functions for image formats, the filling of the dialogs' format, depth and
// quality lists, the thumbnail size and the file name checks, mostly by comparing returned values
// with literal tables. The list-filling tests pass CRecordingList in place of a dialog control and
// then read back its texts, data and selection. One test joins the parts: it takes each format of
// the full list, asks for its depth mask, lets the depth list propose a depth and saves a small
// picture that way. Formats are plain numbers throughout, and the tests share no state with each
// other.
TEST(ImageFormats, NamesExtensionsAndDepths) {
  EXPECT_SJIS_EQ(GetImageFormatName(29, 1), "TIFF G4圧縮");
  EXPECT_SJIS_EQ(GetImageFormatName(84, 8), "BMP RLE圧縮");
  EXPECT_SJIS_EQ(GetImageFormatName(84, 32), "BMP BITFIELD");
  EXPECT_SJIS_EQ(GetImageFormatName(58, 0), "不明 (FILE_DXF)");
  EXPECT_EQ(GetImageFormatName(7, 0), "");
  // A known format ignores the second argument; 0 and 99 hand it back as the extension.
  EXPECT_EQ(GetFormatExtension(22, "x"), "tif");
  EXPECT_EQ(GetFormatExtension(57, "x"), "pcd");
  EXPECT_EQ(GetFormatExtension(0, "jpeg"), "jpeg");
  EXPECT_EQ(GetFormatExtension(99, "raw"), "raw");
  EXPECT_EQ(FormatTakesQuality(98), 1);
  EXPECT_EQ(FormatTakesQuality(75), 0);

  // Starts at 1 so that the check for 0x789 proves the call wrote the mask. The return value is 0
  // for a known format and nonzero for 7, which has no name either.
  DWORD mask = 1;
  EXPECT_EQ(GetFormatDepthMask(6, &mask), 0);
  EXPECT_EQ(mask, 0x789u);
  EXPECT_NE(GetFormatDepthMask(7, &mask), 0);
  // Format 10 accepts depth 0 and refuses 8, because its greyscale is asked for as 0. Format 99 is
  // refused at 24 bits.
  struct Case {
    int format, depth;
    bool ok;
  } cases[] = {{10, 0, true},  {10, 8, false},  {10, 24, true}, {2, 3, true},
               {2, 16, false}, {17, 16, true},  {29, 1, true},  {29, 8, false},
               {6, 32, true},  {75, 12, false}, {99, 24, false}};
  for (const Case& c : cases)
    EXPECT_EQ(FormatSupportsDepth(c.format, c.depth), c.ok) << c.format << "/" << c.depth;

  // The same depth is named by format: 8 bits reads as greyscale for 10 and as 256 colours for 6.
  // A depth without a name, such as 12, gives an empty string.
  EXPECT_SJIS_EQ(GetColorDepthName(10, 8), "グレースケール");
  EXPECT_SJIS_EQ(GetColorDepthName(6, 8), "256色");
  EXPECT_SJIS_EQ(GetColorDepthName(6, 5), "5bit カラー");
  EXPECT_EQ(GetColorDepthName(6, 12), "");
}

// Stands in for a dialog's list control and records what the fill functions do to it. Texts and
// data stay parallel, one data entry for each text.
class CRecordingList : public IFormatList {
 public:
  // The value -2 is no index a fill function would choose, so a missing SetCurSel shows up in the
  // selection checks. The enabled flag is left as the last EnableWindow call set it.
  void ResetContent() override {
    texts.clear();
    data.clear();
    selection = -2;
  }
  // The returned index is what SetItemData expects; the data entry starts at 0 until it is set.
  int AddString(const char* text) override {
    texts.emplace_back(text);
    data.push_back(0);
    return static_cast<int>(texts.size()) - 1;
  }
  // The cast back to a signed long lets the placeholder -1 compare as -1. The index must come from
  // AddString, since nothing checks it here.
  void SetItemData(int i, DWORD_PTR d) override {
    data[static_cast<std::size_t>(i)] = static_cast<long>(d);
  }
  void SetCurSel(int i) override { selection = i; }
  void EnableWindow(BOOL e) override { enabled = e != FALSE; }
  std::vector<std::string> texts;
  std::vector<long> data;
  int selection = -2;
  bool enabled = false;
};

TEST(ImageFormats, ColourDepthChoices) {
  CRecordingList depth, quality;
  // Bits 0 to 7 of the mask stand for depths 1 to 8 and bit 9 for 24. So 0x289, with bits 0, 3, 7
  // and 9, gives 1, 4, 8 and 24.
  FillColorDepthCombo(depth, quality, 0x289, FALSE);
  ASSERT_EQ(depth.texts.size(), 4u);
  EXPECT_SJIS_EQ(depth.texts[1], "16色");
  EXPECT_EQ(depth.data, (std::vector<long>{1, 4, 8, 24}));
  EXPECT_EQ(depth.selection, 2);  // 256 colours
  EXPECT_FALSE(quality.enabled);
  // Without quality the list still gets one entry, with data -1, and is disabled.
  EXPECT_EQ(quality.data, (std::vector<long>{-1}));

  // The same two lists are filled again, so the exact comparisons also prove that old entries were
  // cleared. A 4-bit entry reads "4bit カラー" here but "16色" under the mask before.
  FillColorDepthCombo(depth, quality, 0xFF, TRUE);
  EXPECT_SJIS_EQ(depth.texts[3], "4bit カラー");
  EXPECT_EQ(quality.data, (std::vector<long>{255, 120, 2}));
  EXPECT_EQ(quality.selection, 2);
  EXPECT_TRUE(quality.enabled);

  // Bit 15 adds the greyscale entry, whose data is 0. With no 256-colour entry to prefer, 24 bits
  // is selected.
  FillColorDepthCombo(depth, quality, 0x8200, TRUE);  // greyscale, 24 bits
  EXPECT_EQ(depth.data, (std::vector<long>{0, 24}));
  EXPECT_EQ(depth.selection, 1);
  FillColorDepthCombo(depth, quality, 0x88, FALSE);  // 4, 8: 256 colours is not first
  EXPECT_EQ(depth.selection, 1);
  FillColorDepthCombo(depth, quality, 0x80, FALSE);  // only 256 colours, first, no 24
  EXPECT_EQ(depth.selection, 0);
  // An empty mask leaves one placeholder with data -1 in a disabled list, so a reader of the data
  // must expect -1.
  FillColorDepthCombo(depth, quality, 0, FALSE);
  EXPECT_EQ(depth.data, (std::vector<long>{-1}));
  EXPECT_FALSE(depth.enabled);

  CRecordingList formats;
  FillFileFormatCombo(formats);
  ASSERT_EQ(formats.data.size(), 61u);
  // The list is not in numeric order: 80 stands directly before 77.
  EXPECT_EQ(formats.data[42], 80);
  EXPECT_EQ(formats.data[43], 77);
  CRecordingList saves;
  FillSaveFormatCombo(saves);
  EXPECT_EQ(saves.data, (std::vector<long>{3, 6, 10, 27, 29}));
}

// Every kind of the full list of formats is either written (at the depth
// the dialog proposes for it) or refused as a kind this system does not
// write, and those are exactly the proprietary, fax-program, IOCA and
// FlashPix kinds; the message of a refused save names the kind.
TEST(ImageFormats, EveryFormatOfTheFullListIsWrittenOrNamedAsNotWritable) {
  namespace im = platform::imaging;
  CRecordingList formats, depth, quality;
  FillFileFormatCombo(formats);
  im::CImage picture;
  ASSERT_EQ(im::kOk, im::CImage::Create(40, 30, 24, picture));
  std::vector<long> notWritten;
  for (const long format : formats.data) {
    DWORD mask = 0;
    ASSERT_EQ(0, GetFormatDepthMask(static_cast<int>(format), &mask)) << format;
    FillColorDepthCombo(depth, quality, mask, FALSE);
    // The selection is used as an index, so this relies on FillColorDepthCombo having selected an
    // entry.
    const int bits = static_cast<int>(depth.data[static_cast<std::size_t>(depth.selection)]);
    std::vector<std::uint8_t> file;
    const int result = im::SaveMemory(picture, static_cast<int>(format), bits, 0, file);
    // Just this one error is collected; any other failure is reported by the check for kOk below.
    if (result == im::kErrFormatNotWritable) {
      notWritten.push_back(format);
      continue;
    }
    EXPECT_EQ(im::kOk, result) << format << " at " << bits;
    EXPECT_FALSE(file.empty()) << format;
  }
  // The order is that of the format list, which is why 80 comes before 77.
  EXPECT_EQ((std::vector<long>{5, 20, 26, 69, 70, 71, 72, 73, 80, 77, 78, 79, 81, 82, 83}),
            notWritten);

  EXPECT_SJIS_EQ(ImageWriteFailureReason(im::kErrFormatNotWritable, 70, 40, 30),
                 "「Winfax G4圧縮」形式の画像は、このシステムでは保存できません。");
  EXPECT_SJIS_EQ(ImageWriteFailureReason(im::kErrImageTooLarge, 51, 577, 720),
                 "画像が大きすぎるため、「MacPaint」形式では保存できません。");
  // A raw Group 4 page's bounds are its width and, at that width, its rows:
  // the message names the one the picture passed.
  const struct {
    // The second page breaks both bounds and still gets the width message, so width is judged
    // first. The row bound depends on the width: 27594 rows at 4864 pixels, 65535 at 61.
    int width, height;
    const char* bound;
  } faxPages[] = {
      {4865, 40, "幅は4864ピクセルまでです。"},
      {5000, 30000, "幅は4864ピクセルまでです。"},
      {4864, 27595, "高さは、幅4864ピクセルの画像では27594ピクセルまでです。"},
      {61, 65536, "高さは、幅61ピクセルの画像では65535ピクセルまでです。"},
  };
  for (const auto& page : faxPages) {
    EXPECT_SJIS_EQ(ImageWriteFailureReason(im::kErrImageTooLarge, 68, page.width, page.height),
                   std::string("画像が大きすぎるため、「FAX G4圧縮」形式では保存できません。"
                               "この形式で保存できる画像の") +
                       page.bound)
        << page.width << "x" << page.height;
  }
  EXPECT_SJIS_EQ(ImageWriteFailureReason(im::kErrBadBits, 52, 40, 30),
                 "この色数の画像は、「GEM Image」形式では保存できません。");
  // Format 7 has no name to quote, so the message falls back to a general sentence.
  EXPECT_SJIS_EQ(ImageWriteFailureReason(im::kErrFormatNotWritable, 7, 40, 30),
                 "この形式の画像は、このシステムでは保存できません。");
  // A failed file write has no reason of its own here and gives an empty string.
  EXPECT_EQ("", ImageWriteFailureReason(im::kErrFileWrite, 3, 40, 30));
}

TEST(ImageFormats, ThumbnailDisplaySize) {
  // Fields are the size in pixels, the resolution in each direction and the expected display size.
  // At 300 dpi 2480 pixels are 8.27 inches and show as 103; at 400 dpi they are 6.2 inches and
  // show as 77, about 12.5 display pixels per inch both times. In the sliver, raising the short
  // side to 3 stretches the long side to 300, past the usual 210.
  struct Case {
    int w, h, dx, dy, dw, dh;
  } cases[] = {
      {2480, 3508, 300, 300, 103, 146},  // A4 at 300 dpi
      {2480, 3508, 0, 0, 77, 109},       // outside 50..1000: 400 dpi both ways
      {2480, 3508, 1200, 1200, 77, 109},
      {200, 100, 96, 96, 97, 49},  // small: longer side 97
      {100, 200, 96, 96, 49, 97},
      {20000, 20000, 100, 100, 210, 210},  // large: longer side 210
      {10000, 100, 100, 100, 300, 3},      // a sliver: its short side raised to 3
      {100, 10000, 100, 100, 3, 300},
  };
  for (const Case& c : cases) {
    int w = 0, h = 0;
    ComputeThumbDisplaySize(c.w, c.h, &w, &h, c.dx, c.dy);
    EXPECT_EQ(w, c.dw) << c.w << "x" << c.h << "@" << c.dx;
    EXPECT_EQ(h, c.dh) << c.w << "x" << c.h << "@" << c.dx;
  }
}

// Both functions return 0 for a good name, a negative code for a missing or too long part, and
// otherwise the position of the first bad character, counted from 1.
TEST(ImageFormats, NameChecks) {
  EXPECT_EQ(CheckFileNameChars(""), -1);
  EXPECT_EQ(CheckFileNameChars("report"), 0);
  EXPECT_EQ(CheckFileNameChars("a:b"), 2);
  // Double-byte characters count as one, and a trail byte 0x5C is no backslash.
  EXPECT_EQ(CheckFileNameChars("表示?"), 3);
  EXPECT_EQ(CheckFileNameChars("表表表"), 0);

  EXPECT_EQ(CheckFileNameParts("", "jpg"), -1);
  EXPECT_EQ(CheckFileNameParts("a", ""), -3);
  // With the dot and a one-letter extension, 250 letters make 252 characters, which is refused;
  // 249 make 251, which passes.
  EXPECT_EQ(CheckFileNameParts(std::string(250, 'a'), "b"), -5);
  EXPECT_EQ(CheckFileNameParts(std::string(249, 'a'), "b"), 0);
  EXPECT_EQ(CheckFileNameParts("a<b", "jpg"), 2);
  // A bad character in the extension is reported as 1000 plus its position, which keeps it apart
  // from one in the name.
  EXPECT_EQ(CheckFileNameParts("ab", "j|g"), 1002);
}

}  // namespace
