// Drawing on images through their device contexts, global memory blocks and photo tags.
#include <gtest/gtest.h>
#include <libexif/exif-data.h>

#include <cstring>

#include "platform/imaging/canvas.h"
#include "platform/imaging/encode.h"
#include "platform/imaging/exif.h"
#include "platform/imaging/global_memory.h"
#include "platform/imaging/image_dc.h"
#include "platform/imaging/process.h"
#include "platform/imaging/result.h"
#include "test_images.h"

namespace platform::imaging {
namespace {

// EXPECT is used because the ASSERT macros need a void function, so the image is returned even
// when a step has failed and been recorded.
CImage White(int bits, int w, int h) {
  CImage img;
  EXPECT_EQ(CImage::Create(w, h, bits, img), kOk);
  EXPECT_EQ(Fill(img, 0xFFFFFF), kOk);
  return img;
}

// Counts pixels that differ from `before`, inside and outside a rectangle.
void CountChanges(CImage& before, CImage& after, const RECT& box, int& inside, int& outside) {
  // The loops run over the size of `after`, so `before` must be at least as large. Both counters
  // restart at zero, whatever the caller left in them.
  inside = outside = 0;
  for (int y = 0; y < after.Height(); ++y)
    for (int x = 0; x < after.Width(); ++x) {
      // Compares shown colours, not stored bits, so the same count works at every depth the test
      // uses.
      if (PixelColour(before, x, y) == PixelColour(after, x, y)) continue;
      // The right and bottom edges are excluded, as in any RECT: with {30, 20, 150, 100}, x = 149
      // is inside and x = 150 is outside.
      bool in = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
      ++(in ? inside : outside);
    }
}

// Measures the text first, then draws it, and finally compares the image with a copy taken before
// drawing. This is repeated in colour, grey and 1-bit images.
TEST(ImageDc, JapaneseTextWrapsAndStaysInsideItsBox) {
  // Narrow literals are Shift-JIS at run time, as the program passes them.
  const char* text = "日本語の文字列を枠の幅で折り返して描きます。";
  for (int bits : {24, 8, 1}) {
    CImage img = White(bits, 240, 120);
    if (bits == 8) {
      ASSERT_EQ(ToGreyscale(img), kOk);
    }
    // Taken after the grey conversion and before any drawing, so that the differences counted
    // later come from the text alone.
    CImage before = img;
    HDC dc = CreateImageDC(img);
    ASSERT_NE(dc, nullptr);
    LOGFONT lf;
    // A negative height asks for characters 16 pixels high, while a positive one would mean the
    // height of the whole cell.
    lf.lfHeight = -16;
    std::strcpy(lf.lfFaceName, "ＭＳ Ｐゴシック");
    HFONT font = CreateFontIndirect(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    SetTextColor(dc, 0x000000);
    SetBkMode(dc, TRANSPARENT);
    RECT box{30, 20, 150, 100};
    // DT_CALCRECT draws nothing but overwrites the rectangle it is given. Measuring on a copy
    // keeps `box` whole for the drawing and the pixel count.
    RECT measure = box;
    int oneLine = DrawText(dc, "日", -1, &measure, DT_CALCRECT | DT_NOPREFIX);
    // The one-line measurement has changed the rectangle, so the width to wrap at must be put
    // back.
    measure = box;
    int wrapped = DrawText(dc, text, -1, &measure, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    // DrawText returns the height of the text. 22 characters of up to 16 pixels cannot fit into
    // 150 - 30 = 120 pixels, so at least two lines are due.
    EXPECT_GE(wrapped, 2 * oneLine) << "the text must wrap at this width";
    EXPECT_LE(measure.right, box.right);
    EXPECT_GT(DrawText(dc, text, -1, &box, DT_WORDBREAK | DT_NOPREFIX), 0);
    // A font must not be deleted while it is selected into a context, so the earlier one goes back
    // first.
    SelectObject(dc, old);
    DeleteObject(font);
    ASSERT_EQ(ReleaseImageDC(dc), kOk);

    int inside = 0, outside = 0;
    CountChanges(before, img, box, inside, outside);
    // Asks for a good number of changed pixels, so that a stray dot or a nearly blank result does
    // not pass as text.
    EXPECT_GT(inside, 200) << bits;
    EXPECT_EQ(outside, 0) << bits;
    EXPECT_EQ(img.Bits(), bits);
  }
}

TEST(ImageDc, RectanglesLinesAndOpaqueText) {
  CImage img = White(24, 60, 40);
  HDC dc = CreateImageDC(img);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  // Covers x from 5 to 14 and y from 5 to 9, which is why (14, 9) is red below and (15, 9) is
  // still white.
  RECT fill{5, 5, 15, 10};
  FillRect(dc, &fill, red);
  RECT frame{20, 5, 30, 15};
  FrameRect(dc, &frame, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
  SelectObject(dc, pen);
  MoveToEx(dc, 0, 30, nullptr);
  LineTo(dc, 50, 30);
  ReleaseImageDC(dc);
  DeleteObject(red);
  // The pen is still selected when drawing ends, so it may go only after the context has been
  // released.
  DeleteObject(pen);
  EXPECT_EQ(PixelColour(img, 5, 5), RGB(255, 0, 0));
  EXPECT_EQ(PixelColour(img, 14, 9), RGB(255, 0, 0));
  EXPECT_EQ(PixelColour(img, 15, 9), 0xFFFFFFu);  // right edge excluded
  EXPECT_EQ(PixelColour(img, 20, 10), 0u);
  EXPECT_EQ(PixelColour(img, 25, 10), 0xFFFFFFu);  // inside the frame
  EXPECT_EQ(PixelColour(img, 10, 30), RGB(0, 0, 255));
  EXPECT_EQ(PixelColour(img, 50, 30), 0xFFFFFFu);  // the end point is not drawn
}

// A highlight: a colour block combined with AND keeps dark marks dark and
// turns white into the colour.
TEST(ImageDc, AndCombinationKeepsDarkPixels) {
  CImage page = White(24, 40, 20);
  ASSERT_EQ(Fill(page, 0xFFFFFF), kOk);
  {
    HDC dc = CreateImageDC(page);
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    // Two pixels wide, x = 10 and 11, inside the area that the block will cover.
    RECT mark{10, 5, 12, 15};
    FillRect(dc, &mark, black);
    ReleaseImageDC(dc);
  }
  CImage block;
  ASSERT_EQ(CImage::Create(20, 20, 24, block), kOk);
  ASSERT_EQ(Fill(block, RGB(255, 255, 0)), kOk);
  HDC dest = CreateImageDC(page), src = CreateImageDC(block);
  // The block lands on x from 5 to 24. White AND yellow gives yellow at x = 20, black AND yellow
  // stays black at x = 11, and x = 30 lies beyond the block.
  ASSERT_TRUE(BitBlt(dest, 5, 0, 20, 20, src, 0, 0, SRCAND));
  ReleaseImageDC(src);
  ReleaseImageDC(dest);
  EXPECT_EQ(PixelColour(page, 11, 10), 0u);
  EXPECT_EQ(PixelColour(page, 20, 10), RGB(255, 255, 0));
  EXPECT_EQ(PixelColour(page, 30, 10), 0xFFFFFFu);
}

TEST(ImageDc, UnknownHandlesAreRefused) {
  HDC bogus = reinterpret_cast<HDC>(0x1234);
  RECT r{0, 0, 1, 1};
  // Each call reports refusal in its own way: DrawText with height 0, LineTo with false, and the
  // release with a result code.
  EXPECT_EQ(DrawText(bogus, "a", 1, &r, 0), 0);
  EXPECT_FALSE(LineTo(bogus, 1, 1));
  EXPECT_EQ(ReleaseImageDC(bogus), kErrInvalidParameter);
  CImage empty;
  EXPECT_EQ(CreateImageDC(empty), nullptr);
}

TEST(GlobalMemory, BlocksLockResizeAndFree) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 16);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalSize(h), 16u);
  auto* p = static_cast<unsigned char*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  // The last byte must be zero although GMEM_ZEROINIT was not asked for.
  EXPECT_EQ(p[15], 0);
  p[0] = 7;
  // False here means that the lock count has reached zero, not that the call failed.
  EXPECT_FALSE(GlobalUnlock(h));
  // The handle must stay the same, but the memory may move, so the block is locked again to get
  // its address.
  ASSERT_EQ(GlobalReAlloc(h, 4096, GMEM_MOVEABLE), h);
  EXPECT_EQ(static_cast<unsigned char*>(GlobalLock(h))[0], 7);
  GlobalUnlock(h);
  // GlobalFree returns null on success and the handle itself on failure. A second free of the same
  // block therefore has to return `h`.
  EXPECT_EQ(GlobalFree(h), nullptr);
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_EQ(GlobalFree(h), h);
}

// A JPEG whose tags the test writes with libexif.
std::vector<std::uint8_t> JpegWithTags(const std::vector<unsigned char>& userComment = {
                                           'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'h', 'i'}) {
  std::vector<std::uint8_t> pixels(16 * 8 * 3, 128), jpeg;
  EXPECT_TRUE(EncodeJpeg(pixels.data(), 16, 8, 48, 3, 90, jpeg));
  ExifData* ed = exif_data_new();
  exif_data_set_byte_order(ed, EXIF_BYTE_ORDER_MOTOROLA);
  // The entry joins its directory before it is initialised, because libexif takes the byte order
  // from the parent. The directory keeps its own reference, so the returned pointer outlives the
  // unref.
  auto add = [&](ExifIfd ifd, ExifTag tag) {
    ExifEntry* e = exif_entry_new();
    exif_content_add_entry(ed->ifd[ifd], e);
    exif_entry_initialize(e, tag);
    exif_entry_unref(e);
    return e;
  };
  // Fills a text entry by hand. The size counts the closing zero, so "Maker" takes 6 bytes.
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
  ExifByteOrder order = EXIF_BYTE_ORDER_MOTOROLA;
  text(EXIF_TAG_MAKE, "Maker");
  text(EXIF_TAG_MODEL, "Model 7");
  exif_set_rational(add(EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_TIME)->data, order, {1, 250});
  exif_set_srational(add(EXIF_IFD_EXIF, EXIF_TAG_SHUTTER_SPEED_VALUE)->data, order, {6, 1});
  exif_set_short(add(EXIF_IFD_EXIF, EXIF_TAG_METERING_MODE)->data, order, 5);
  ExifEntry* comment = add(EXIF_IFD_EXIF, EXIF_TAG_USER_COMMENT);
  // libexif later releases the entry's data with free, so the replacement must come from malloc.
  free(comment->data);
  comment->data = static_cast<unsigned char*>(malloc(userComment.size()));
  std::memcpy(comment->data, userComment.data(), userComment.size());
  comment->size = comment->components = static_cast<unsigned int>(userComment.size());
  unsigned char* block = nullptr;
  unsigned int length = 0;
  // The saved block already starts with the Exif identifier and belongs to the caller, who frees
  // it below.
  exif_data_save_data(ed, &block, &length);
  exif_data_unref(ed);
  std::vector<std::uint8_t> out;
  out.reserve(length + jpeg.size() + 6);
  // Start of image, the APP1 marker, then the segment length, high byte first and counting its own
  // two bytes: a block of 300 gives 302, or 0x01 0x2E.
  for (unsigned v : {0xFFu, 0xD8u, 0xFFu, 0xE1u, (length + 2) >> 8, (length + 2) & 0xFF})
    out.push_back(static_cast<std::uint8_t>(v));
  out.insert(out.end(), block, block + length);
  free(block);
  // Skips the encoder's own start-of-image marker, which has been written already.
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

TEST(Exif, FieldsInTheFormsTheProgramReads) {
  std::vector<std::uint8_t> jpeg = JpegWithTags();
  TagValue v;
  // The codes are the reader's own numbers, not EXIF tag numbers: 5 gives the maker here and 6 the
  // model.
  ASSERT_EQ(ReadExifTag(jpeg.data(), jpeg.size(), 5, v), kOk);
  EXPECT_EQ(v.kind, TagValue::Text);
  EXPECT_EQ(v.text, "Maker");
  ReadExifTag(jpeg.data(), jpeg.size(), 6, v);
  EXPECT_EQ(v.text, "Model 7");
  ReadExifTag(jpeg.data(), jpeg.size(), 0x22, v);
  ASSERT_EQ(v.kind, TagValue::Rationals);
  // A rational comes as two integers, numerator first: 1/250 second is {1, 250}.
  EXPECT_EQ(v.values, (std::vector<std::int32_t>{1, 250}));
  ReadExifTag(jpeg.data(), jpeg.size(), 0x18, v);
  EXPECT_EQ(v.values, (std::vector<std::int32_t>{6, 1}));
  ReadExifTag(jpeg.data(), jpeg.size(), 0x1E, v);
  ASSERT_EQ(v.kind, TagValue::Short);
  EXPECT_EQ(v.shortValue, 5);
  ReadExifTag(jpeg.data(), jpeg.size(), 0x25, v);
  ASSERT_EQ(v.kind, TagValue::Bytes);
  EXPECT_EQ(v.bytes.size(), 10u);
  EXPECT_EQ(v.bytes[8], 'h');
  // Missing fields, unknown codes and files without tags come back empty.
  for (int code : {3, 0x23, 0x99}) {
    ASSERT_EQ(ReadExifTag(jpeg.data(), jpeg.size(), code, v), kOk);
    EXPECT_EQ(v.kind, TagValue::Empty) << code;
  }
  // Only the start-of-image marker: a file without tags is no error.
  std::vector<std::uint8_t> plain(jpeg.begin(), jpeg.begin() + 2);
  ASSERT_EQ(ReadExifTag(plain.data(), plain.size(), 5, v), kOk);
  EXPECT_EQ(v.kind, TagValue::Empty);
  EXPECT_EQ(ReadExifTagFromFile("/nonexistent/photo.jpg", 5, v), kErrFileNotFound);
}

// The user comment comes as the file holds it, its character code
// included: an undefined code (eight zero bytes) is not taken for ASCII,
// nor is any other code rewritten.
TEST(Exif, UserCommentComesAsTheFileHoldsIt) {
  const std::vector<std::vector<unsigned char>> comments = {
      {0, 0, 0, 0, 0, 0, 0, 0, 'x', 'y'},
      {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'h', 'i'},
      {'J', 'I', 'S', 0, 0, 0, 0, 0, 0x30, 0x21},
      {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0, 'a', 0},
      {0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& comment : comments) {
    const std::vector<std::uint8_t> jpeg = JpegWithTags(comment);
    TagValue v;
    ASSERT_EQ(ReadExifTag(jpeg.data(), jpeg.size(), 0x25, v), kOk);
    EXPECT_EQ(v.kind, TagValue::Bytes);
    EXPECT_EQ(v.bytes, std::vector<std::uint8_t>(comment.begin(), comment.end()))
        << ::testing::PrintToString(comment);
  }
}

}  // namespace
}  // namespace platform::imaging
