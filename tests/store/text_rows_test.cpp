// Text rows, annotation rows and the annotation line format.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "store/desktop_db.h"
#include "tests/store/open_desktop_testing.h"
#include "tests/support/cp932_testing.h"

namespace {

// Builds the base item that the tests vary. The four edges differ from each other, so swapped
// coordinates show up. The font members that the line does not carry are not set here.
AnnotationItem TextBox(const char* face, const std::string& text) {
  AnnotationItem item;
  item.Kind = ANNOTATION_TEXT_BOX;
  item.Left = 10;
  item.Top = 20;
  item.Right = 110;
  item.Bottom = 70;
  item.Text = text;
  item.Color = 0;
  item.BackColor = 12632256;
  item.FontSize = 120;
  std::strncpy(item.Font.lfFaceName, face, LF_FACESIZE - 1);
  item.Font.lfWeight = 400;
  item.Font.lfCharSet = 128;
  item.Option = 1;
  item.LineWidth = 1;
  return item;
}

// The edges are written as top, left, bottom, right: 20, 10, 70, 110. The text comes last, after
// the seventeenth comma, so its own commas and quotes need no escaping.
TEST(AnnotationLineTest, TheTextBoxExampleIsWrittenFieldByField) {
  std::string line;
  EXPECT_TRUE(FormatAnnotationLine(TextBox("ＭＳ 明朝", "見積、\"至急\""), line));
  EXPECT_SJIS_EQ("0,20,10,70,110,ＭＳ 明朝,120,400,0,0,0,128,0,0,12632256,1,1,見積、\"至急\"",
                 line);
}

TEST(AnnotationLineTest, LinesReadBackAsWritten) {
  struct Case {
    const char* what;
    AnnotationItem item;
    const char* expectedLine;  // null: not checked
  };
  // Changes what the text box leaves at 0, and takes a negative left edge to cover the sign.
  AnnotationItem arrow = TextBox("Arial", "");
  arrow.Kind = ANNOTATION_ARROW;
  arrow.Left = -5;
  arrow.Color = 0xFF;
  arrow.Font.lfItalic = 1;
  arrow.Font.lfUnderline = 1;
  arrow.Font.lfStrikeOut = 1;
  arrow.Font.lfPitchAndFamily = 0x31;
  arrow.LineWidth = 3;
  // A comma within the face name would be read as a separator, so such a name is quoted, and a
  // quote inside it is doubled. The text stays unquoted even with line breaks in it.
  const Case cases[] = {
      {"text with commas, quotes and line breaks", TextBox("ＭＳ ゴシック", "a,b,\"c\"\r\n,,\"\"d"),
       nullptr},
      {"face with a comma is quoted", TextBox("Face,Name", "x"),
       "0,20,10,70,110,\"Face,Name\",120,400,0,0,0,128,0,0,12632256,1,1,x"},
      {"face with a double quote is quoted with the quote doubled", TextBox("My\"Font", "x"),
       "0,20,10,70,110,\"My\"\"Font\",120,400,0,0,0,128,0,0,12632256,1,1,x"},
      {"face with both", TextBox("\"A,B\"", "y"), nullptr},
      {"empty face and empty text", TextBox("", ""), nullptr},
      {"an arrow with every font flag", arrow, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string line;
    ASSERT_TRUE(FormatAnnotationLine(c.item, line));
    if (c.expectedLine) {
      EXPECT_SJIS_EQ(c.expectedLine, line);
    }
    // A fresh item, so the values compared below come from the line and not from the item that was
    // written.
    AnnotationItem read;
    ASSERT_TRUE(ParseAnnotationLine(line.c_str(), read)) << line;
    EXPECT_EQ(read.Kind, c.item.Kind);
    EXPECT_EQ(read.Left, c.item.Left);
    EXPECT_EQ(read.Top, c.item.Top);
    EXPECT_EQ(read.Right, c.item.Right);
    EXPECT_EQ(read.Bottom, c.item.Bottom);
    EXPECT_SJIS_EQ(c.item.Font.lfFaceName, read.Font.lfFaceName);
    EXPECT_EQ(read.FontSize, c.item.FontSize);
    EXPECT_EQ(read.Font.lfWeight, c.item.Font.lfWeight);
    EXPECT_EQ(read.Font.lfItalic, c.item.Font.lfItalic);
    EXPECT_EQ(read.Font.lfUnderline, c.item.Font.lfUnderline);
    EXPECT_EQ(read.Font.lfStrikeOut, c.item.Font.lfStrikeOut);
    EXPECT_EQ(read.Font.lfCharSet, c.item.Font.lfCharSet);
    EXPECT_EQ(read.Font.lfPitchAndFamily, c.item.Font.lfPitchAndFamily);
    EXPECT_EQ(read.Color, c.item.Color);
    EXPECT_EQ(read.BackColor, c.item.BackColor);
    EXPECT_EQ(read.Option, c.item.Option);
    EXPECT_EQ(read.LineWidth, c.item.LineWidth);
    EXPECT_SJIS_EQ(c.item.Text, read.Text);
    // The members the line does not carry.
    EXPECT_EQ(read.Font.lfHeight, 0);
    EXPECT_EQ(read.Font.lfWidth, 0);
    EXPECT_EQ(read.Font.lfEscapement, 0);
    EXPECT_EQ(read.Font.lfOrientation, 0);
    // These three are fixed values that the parser fills in itself, as the line has no field for
    // them.
    EXPECT_EQ(read.Font.lfOutPrecision, 3);
    EXPECT_EQ(read.Font.lfClipPrecision, 2);
    EXPECT_EQ(read.Font.lfQuality, 1);
  }
}

TEST(AnnotationLineTest, StoredLinesAreReadFieldByField) {
  struct Case {
    const char* line;
    LONG kind, top, weight;
    BYTE italic;
    const char* face;
    const char* text;
  };
  // In the second line the kind reads as -3, "+4x" as 4, the empty field and "abc" as 0, and an
  // italic of 257 as 1, its low byte. For the long names, 30 digits and a two-byte character would
  // need 32 bytes, so the name stops at 30, while the 36 single-byte characters are cut at 31.
  const Case cases[] = {
      // A weight of 0 stays the default weight.
      {"1,5,6,7,8,Arial,100,0,0,0,0,0,0,0,0,0,1,", 1, 5, 0, 0, "Arial", ""},
      // Decimal fields: blanks and a sign before the digits, anything after
      // them ignored, no digits at all read as 0; one-byte members keep the
      // low byte.
      {" -3,+4x,,abc,8,F,1,  700,257,0,0,0,0,0,0,0,1,t", -3, 4, 700, 1, "F", "t"},
      // A quoted face name of an older writer, with a comma in it.
      {"0,1,2,3,4,\"Ａ,Ｂ\",9,400,0,0,0,128,0,0,0,0,1,z", 0, 1, 400, 0, "Ａ,Ｂ", "z"},
      // The face name keeps 31 bytes without splitting a double-byte
      // character.
      {"0,0,0,0,0,123456789012345678901234567890Ａ,9,0,0,0,0,0,0,0,0,0,0,", 0, 0, 0, 0,
       "123456789012345678901234567890", ""},
      {"0,0,0,0,0,ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789,9,0,0,0,0,0,0,0,0,0,0,", 0, 0, 0, 0,
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    AnnotationItem item;
    ASSERT_TRUE(ParseAnnotationLine(c.line, item));
    EXPECT_EQ(item.Kind, c.kind);
    EXPECT_EQ(item.Top, c.top);
    EXPECT_EQ(item.Font.lfWeight, c.weight);
    EXPECT_EQ(item.Font.lfItalic, c.italic);
    EXPECT_SJIS_EQ(c.face, item.Font.lfFaceName);
    EXPECT_SJIS_EQ(c.text, item.Text);
  }
}

// The second line has only 16 commas. In the third the quote is never closed, so the commas behind
// it belong to the face name and just five separators count.
TEST(AnnotationLineTest, ALineWithoutItsSeventeenSeparatorsIsNotRead) {
  for (const char* line : {"", "0,1,2,3,4,F,6,7,8,9,10,11,12,13,14,15,16",
                           "0,1,2,3,4,\"F,6,7,8,9,10,11,12,13,14,15,16,17,t"}) {
    SCOPED_TRACE(line);
    // Filled in beforehand, to tell the members that a failed read clears from those it leaves
    // alone.
    AnnotationItem item = TextBox("Arial", "kept");
    EXPECT_FALSE(ParseAnnotationLine(line, item));
    // The LOGFONT is cleared; the other members stay.
    EXPECT_EQ(item.Font.lfWeight, 0);
    EXPECT_EQ(item.Font.lfFaceName[0], '\0');
    EXPECT_EQ(item.Left, 10);
    EXPECT_SJIS_EQ("kept", item.Text);
  }
}

class TextRowsTest : public opentest::OpenDesktopTest {
 protected:
  // The stored TextData of a document, as bytes.
  std::vector<BYTE> StoredText(LONG item) {
    // Goes past ReadText, which drops the closing NUL, so that the bytes in the table can be
    // checked as they are.
    CAdoRecordset rs;
    const std::string sql = "SELECT TextData FROM TextMST WHERE ItemNo = " + std::to_string(item);
    EXPECT_TRUE(rs.Open(sql.c_str(), Main(), adOpenForwardOnly, adLockReadOnly, adCmdText));
    if (rs.IsEOF()) return {};
    return rs.GetField(0L).AsBytes();
  }
};

// The stored bytes are the text with its line feed added and one NUL at the end; reading gives the
// text back without the NUL.
TEST_F(TextRowsTest, ATextIsStoredWithItsNulAndACarriageReturnGetsItsLineFeed) {
  TextRecord text;
  text.ItemNo = 7;
  text.TextDateTime = 39500.25;
  text.TextData = "請求書\r";
  ASSERT_TRUE(m_db.WriteText(text)) << m_db.GetErrorText();
  // WriteText also changes the caller's record, which then matches what was stored.
  EXPECT_SJIS_EQ("請求書\r\n", text.TextData);
  // The NUL is added by hand because a std::string made from a literal stops before it.
  const std::string expected = std::string("請求書\r\n") + '\0';
  EXPECT_EQ(StoredText(7), std::vector<BYTE>(expected.begin(), expected.end()));

  TextRecord read;
  read.ItemNo = 7;
  LONG found = -1;
  ASSERT_TRUE(m_db.ReadText(read, &found));
  EXPECT_EQ(found, 1);
  EXPECT_SJIS_EQ("請求書\r\n", read.TextData);
  EXPECT_DOUBLE_EQ(read.TextDateTime.m_dt, 39500.25);
  LONG has = -1;
  ASSERT_TRUE(m_db.HasText(7, &has));
  EXPECT_EQ(has, 1);

  // A second write changes the document's one row.
  text.TextData = "改訂";
  ASSERT_TRUE(m_db.WriteText(text));
  EXPECT_EQ(Scalar("SELECT Count(*) FROM TextMST WHERE ItemNo = 7"), 1);
  ASSERT_TRUE(m_db.ReadText(read, &found));
  EXPECT_SJIS_EQ("改訂", read.TextData);
}

// An empty text still gets a row, but with NULL in place of a lone NUL byte. ReadText reports that
// the row was found, while HasText says 0, so the two answers differ for this document.
TEST_F(TextRowsTest, AnEmptyTextIsStoredAsNullAndCountsAsNoText) {
  TextRecord text;
  text.ItemNo = 3;
  text.TextData = "";
  ASSERT_TRUE(m_db.WriteText(text));
  EXPECT_EQ(Scalar("SELECT Count(*) FROM TextMST WHERE ItemNo = 3 AND TextData IS NULL"), 1);
  LONG has = -1;
  ASSERT_TRUE(m_db.HasText(3, &has));
  EXPECT_EQ(has, 0);
  TextRecord read;
  read.ItemNo = 3;
  // Must be replaced by the empty text, because the row exists.
  read.TextData = "old";
  LONG found = -1;
  ASSERT_TRUE(m_db.ReadText(read, &found));
  EXPECT_EQ(found, 1);
  EXPECT_SJIS_EQ("", read.TextData);

  // No row: the record stays as it was.
  read.ItemNo = 4;
  read.TextData = "kept";
  // A missing row is no failure: the call returns true, and only found tells that nothing was
  // read.
  ASSERT_TRUE(m_db.ReadText(read, &found));
  EXPECT_EQ(found, 0);
  EXPECT_SJIS_EQ("kept", read.TextData);
  ASSERT_TRUE(m_db.HasText(4, &has));
  EXPECT_EQ(has, 0);

  ASSERT_TRUE(m_db.DeleteText(3));
  EXPECT_EQ(Scalar("SELECT Count(*) FROM TextMST"), 0);
}

// Each line becomes a row of its own, and reading returns them in the order written.
TEST_F(TextRowsTest, AnnotationsAreWrittenOneRowEachAndReadBackInOrder) {
  std::string first, second;
  FormatAnnotationLine(TextBox("ＭＳ 明朝", "一行目,\"引用\""), first);
  FormatAnnotationLine(TextBox("Face,Name", "二行目"), second);
  AnnRecord annotations;
  annotations.ItemNo = 12;
  annotations.Lines = {first, second};
  ASSERT_TRUE(m_db.WriteAnnotations(annotations)) << m_db.GetErrorText();
  // A second document, to show that reading and deleting keep to the item number they are given.
  annotations.ItemNo = 13;
  annotations.Lines = {"other"};
  ASSERT_TRUE(m_db.WriteAnnotations(annotations));
  EXPECT_EQ(Scalar("SELECT Count(*) FROM AnnMST WHERE ItemNo = 12 AND AnnFlag = 0"), 2);

  AnnRecord read;
  read.ItemNo = 12;
  // Reading replaces the list and does not append to it, otherwise three lines would come back.
  read.Lines = {"stale"};
  ASSERT_TRUE(m_db.ReadAnnotations(read));
  ASSERT_EQ(read.Lines.size(), 2u);
  EXPECT_SJIS_EQ(first, read.Lines[0]);
  EXPECT_SJIS_EQ(second, read.Lines[1]);
  AnnotationItem item;
  // The stored line still parses, so the quoted face name came through the database unharmed.
  ASSERT_TRUE(ParseAnnotationLine(read.Lines[1].c_str(), item));
  EXPECT_SJIS_EQ("Face,Name", item.Font.lfFaceName);

  // Replacing: delete, then write; documents without rows read as none.
  ASSERT_TRUE(m_db.DeleteAnnotations(12));
  ASSERT_TRUE(m_db.ReadAnnotations(read));
  EXPECT_TRUE(read.Lines.empty());
  // The one row left is that of document 13.
  EXPECT_EQ(Scalar("SELECT Count(*) FROM AnnMST"), 1);
  annotations.ItemNo = 12;
  // An empty list is a valid write that adds no row, so the count stays at 1.
  annotations.Lines.clear();
  ASSERT_TRUE(m_db.WriteAnnotations(annotations));
  EXPECT_EQ(Scalar("SELECT Count(*) FROM AnnMST"), 1);
}

}  // namespace
