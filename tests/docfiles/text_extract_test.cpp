// Text of documents: each kind of file made by the test, its text in CP932.
#include "docfiles/text_extract.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "docfiles/mht_packer.h"
#include "docfiles_testing.h"
#include "outside_fixtures.h"
#include "platform/media/media.h"
#include "platform/text/cp932.h"
#include "tests/support/cp932_testing.h"

namespace {

using docfiles_testing::CTempFolder;

// Writes documents of many kinds into a temporary folder, extracts their text and compares it with
// the wanted wording. Most tests go through Extract, which calls the document-level function and
// gets Shift-JIS text; the tests of limits call the media layer directly, which gives UTF-8, and
// then check that the result still converts. Plain literals serve as the Shift-JIS side, while
// text that must be UTF-8 inside a file is written as a u8 literal and passed through U8. Two
// tests change PATH for the whole process and put it back.
std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// The string starts with old content, so a test that expects "" also proves that the extraction
// clears its output when it fails. `ok` is optional and receives the result of the call.
std::string Extract(const CTempFolder& dir, const std::string& name, bool* ok = nullptr) {
  std::string text = "left over";
  bool result = ExtractDocumentTextToString(dir.Win(name).c_str(), text);
  if (ok) *ok = result;
  return text;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(TextExtract, PlainTextIsReturnedInShiftJisWhateverItsCharacterSet) {
  CTempFolder dir;
  const std::string sjis = "日本語の文書です。検索できるように変換します。\r\n二行目の本文。\r\n";
  // The mixed-case extension shows that the kind of file is found without regard to case.
  dir.Write("sjis.TxT", sjis);
  dir.Write("utf8.txt",
            U8(u8"日本語の文書です。検索できるように変換します。\r\n二行目の本文。\r\n"));
  dir.Write("data.csv", "a,b\r\n");
  bool ok = false;
  EXPECT_SJIS_EQ(sjis, Extract(dir, "sjis.TxT", &ok));
  EXPECT_TRUE(ok);
  EXPECT_SJIS_EQ(sjis, Extract(dir, "utf8.txt", &ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ("a,b\r\n", Extract(dir, "data.csv"));
  // The file-writing form gives the same text.
  ASSERT_TRUE(ExtractDocumentText(dir.Win("utf8.txt").c_str(), dir.Win("out.txt").c_str()));
  EXPECT_SJIS_EQ(sjis, dir.Read("out.txt"));
}

// A file without an extension fails although it has content, while an empty .txt file succeeds.
// Both give "", so only the return value tells them apart.
TEST(TextExtract, MissingDocumentsAndUnknownKindsFailWithAnEmptyString) {
  CTempFolder dir;
  dir.Write("noext", "just bytes");
  dir.Write("empty.txt", "");
  bool ok = true;
  EXPECT_EQ("", Extract(dir, "missing.txt", &ok));
  EXPECT_FALSE(ok);
  EXPECT_EQ("", Extract(dir, "noext", &ok));
  EXPECT_FALSE(ok);
  EXPECT_EQ("", Extract(dir, "empty.txt", &ok));
  EXPECT_TRUE(ok);
  EXPECT_FALSE(ExtractDocumentText(dir.Win("missing.txt").c_str(), dir.Win("o.txt").c_str()));
}

// A line that holds only tags and blanks, like the one with br and hr, gives no output line. A tag
// that opens on one line and closes on the next is still removed, and the last line gets a CR LF
// it didn't have in the file.
TEST(TextExtract, HtmlLinesLoseTagsAndBlanksAcrossLines) {
  CTempFolder dir;
  dir.Write("page.HTM",
            "<html><head><meta charset=\"utf-8\"></head><body>\n"
            "<p>  word  </p>\n"
            "<p class=\"x\n"
            "y\">after</p>\n"
            "   <br>  <hr>  \n" +
                std::string(U8(u8"<p>日本語</p>")) + "\nlast line");
  EXPECT_SJIS_EQ("word\r\nafter\r\n日本語\r\nlast line\r\n", Extract(dir, "page.HTM"));
}

TEST(TextExtract, MailInIso2022JpAndMhtPartsAreDecoded) {
  CTempFolder dir;
  // 日本語 in ISO-2022-JP.
  const std::string jis = "\x1b$BF|K\\8l\x1b(B";
  dir.Write("mail.EML",
            "From: a@example.com\r\nMIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=\"ISO-2022-JP\"\r\n"
            "Content-Transfer-Encoding: 7bit\r\n\r\n" +
                jis + " mail body\r\n");
  EXPECT_SJIS_EQ("日本語 mail body\r\n", Extract(dir, "mail.EML"));

  // A multipart MHT: a picture part first, then a quoted-printable page
  // with a soft line break, then a base64 page.
  dir.Write("parts.mht",
            "MIME-Version: 1.0\r\n"
            "Content-Type: multipart/related; boundary=\"B1\"\r\n\r\n"
            "--B1\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n\r\n"
            "iVBORw0KGgo=\r\n"
            "--B1\r\nContent-Type: text/html; charset=\"us-ascii\"\r\n"
            "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
            "<p>joined=\r\n words</p>\r\n"
            "--B1\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: base64\r\n\r\n"
            "PHA+YmFzZTY0IHRleHQ8L3A+\r\n"
            "--B1--\r\n");
  // The soft break "=\r\n" vanishes and the blank that starts the next line stays, hence "joined
  // words". The base64 part decodes to "<p>base64 text</p>", and the picture part adds nothing.
  EXPECT_EQ("joined words\r\nbase64 text\r\n", Extract(dir, "parts.mht"));

  // A mail whose type comes before its version line isn't understood.
  dir.Write("bad.eml", "Content-Type: text/plain\r\nMIME-Version: 1.0\r\n\r\nbody\r\n");
  bool ok = true;
  Extract(dir, "bad.eml", &ok);
  EXPECT_FALSE(ok);
}

// A round trip: the packer chooses how the page is encoded in the MHT file, and the extractor has
// to undo that choice.
TEST(TextExtract, MhtFromThePackerGivesThePageText) {
  CTempFolder dir;
  dir.Write(
      "site/p.htm",
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
      "charset=Shift_JIS\"></head><body><p>梱包したページ</p><img src=\"a.gif\"></body></html>\n");
  dir.Write("site/a.gif", "GIF89a");
  CMhtPacker packer;
  // The last argument is the folder with a closing backslash.
  ASSERT_TRUE(packer.MakeMhtFromHtml(dir.Win("site\\p.htm").c_str(), dir.Win("p.mht").c_str(),
                                     (dir.WindowsFolder() + "\\").c_str()));
  std::string text = Extract(dir, "p.mht");
  EXPECT_TRUE(Contains(text, "梱包したページ")) << text;
}

TEST(TextExtract, PdfAndOfficePackagesGiveTheirText) {
  CTempFolder dir;
  // MakePdf puts the page number after the text, so looking for "1" and "2" below proves that both
  // pages were read.
  ASSERT_TRUE(outside_fixtures::MakePdf(dir.Posix("two.pdf"), 2, U8(u8"日本語のPDF")));
  std::string pdf = Extract(dir, "two.pdf");
  EXPECT_TRUE(Contains(pdf, "日本語のPDF 1")) << pdf;
  EXPECT_TRUE(Contains(pdf, "日本語のPDF 2")) << pdf;
  // A bullet of the PDF, which Shift-JIS lacks, comes as the nearest mark it has.
  ASSERT_TRUE(outside_fixtures::MakePdf(dir.Posix("list.pdf"), 1, "\xE2\x80\xA2 " + U8(u8"項目")));
  const std::string list = Extract(dir, "list.pdf");
  EXPECT_TRUE(Contains(list, "・ 項目 1")) << list;

  // Runs of one paragraph are joined, w:tab becomes a tab, and the end of a paragraph becomes CR
  // LF.
  ASSERT_TRUE(outside_fixtures::MakeZip(
      dir.Posix("letter.docx"),
      {{"[Content_Types].xml", "<Types/>"},
       {"word/document.xml",
        U8(u8"<?xml version=\"1.0\"?><w:document "
           u8"xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
           u8"<w:p><w:r><w:t>第一段落</w:t></w:r><w:r><w:tab/><w:t>続き</w:t></w:r></w:p>"
           u8"<w:p><w:r><w:t>second</w:t></w:r></w:p></w:body></w:document>")}}));
  EXPECT_SJIS_EQ("第一段落\t続き\r\nsecond\r\n", Extract(dir, "letter.docx"));

  // The text:s element stands for as many spaces as its text:c says, here two; a heading ends its
  // line just as a paragraph does.
  ASSERT_TRUE(outside_fixtures::MakeZip(
      dir.Posix("memo.odt"),
      {{"mimetype", "application/vnd.oasis.opendocument.text"},
       {"content.xml",
        U8(u8"<?xml version=\"1.0\"?><office:document-content "
           u8"xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           u8"xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
           u8"<office:text><text:h>見出し</text:h><text:p>本文<text:s text:c=\"2\"/>です</text:p>"
           u8"</office:text></office:body></office:document-content>")}}));
  EXPECT_SJIS_EQ("見出し\r\n本文  です\r\n", Extract(dir, "memo.odt"));

  // A package whose member entity would reach outside is read without it.
  ASSERT_TRUE(outside_fixtures::MakeZip(
      dir.Posix("xxe.docx"),
      {{"word/document.xml",
        "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
        "<w:document xmlns:w=\"w\"><w:p><w:t>x&e;y</w:t></w:p></w:document>"}}));
  // The entity names a local file that on Unix systems has a line starting with "root:". Finding
  // that here would mean the entity had been replaced by the file's content.
  std::string xxe = Extract(dir, "xxe.docx");
  EXPECT_FALSE(Contains(xxe, "root:")) << xxe;
}

// Characters without a Shift-JIS form become the nearest one it has, are
// dropped when invisible, and only the rest become "?".
TEST(TextExtract, CharactersShiftJisLacksBecomeTheirNearestOrAreDropped) {
  // Some literals are split before "b" because a \x escape takes in as many hex digits as follow:
  // "\xAD" and "b" written together would be read as one number.
  const struct {
    const char* utf8;
    const char* cp932;
  } cases[] = {
      {"\xE2\x80\xA2 a", "・ a"},
      {"\xEF\xAC\x81le", "file"},
      {"a\xC2\xAD"
       "b",
       "ab"},
      {"x\xE2\x80\x93y", "x-y"},
      {"a\xC2\xA0"
       "b",
       "a b"},
      {"\xE2\x80\x94", "―"},
      {"\xF0\x9F\x98\x80!", "?!"},
  };
  for (const auto& c : cases) EXPECT_SJIS_EQ(c.cp932, Utf8TextToCp932(c.utf8)) << c.utf8;
}

// Reaching a limit is not an error: the status stays kOk and the text read up to then is kept.
TEST(TextExtract, PackagesStopAtTheirUnpackedAndTextLimitsWithTheTextSoFar) {
  namespace media = platform::media;
  CTempFolder dir;
  // A spreadsheet of four equal sheets: the limit on unpacked bytes lets the
  // first two be read.
  const std::string row =
      "<row><c t=\"inlineStr\"><is><t>" + std::string(40, 'a') + "</t></is></c></row>";
  std::string sheet = "<worksheet><sheetData>";
  for (int r = 0; r < 50; ++r) sheet += row;
  sheet += "</sheetData></worksheet>";
  std::vector<std::pair<std::string, std::string>> members = {{"xl/workbook.xml", "<workbook/>"}};
  for (int n = 1; n <= 4; ++n)
    members.emplace_back("xl/worksheets/sheet" + std::to_string(n) + ".xml", sheet);
  ASSERT_TRUE(outside_fixtures::MakeZip(dir.Posix("book.xlsx"), members));
  std::string all, two;
  ASSERT_EQ(media::Status::kOk, media::ExtractPackageText(dir.Posix("book.xlsx"), all));
  // The limits are unpacked bytes, then text bytes. Two and a half sheets fit the first one, so
  // the third sheet would cross it and adds nothing, not even its first half; 1 MB of text is
  // never reached.
  ASSERT_EQ(media::Status::kOk, media::ExtractPackageText(dir.Posix("book.xlsx"), two,
                                                          {sheet.size() * 5 / 2, 1 << 20}));
  ASSERT_FALSE(two.empty());
  EXPECT_EQ(all.size(), two.size() * 2);
  // Equal size alone could come from any two sheets; the prefix check proves that they are the
  // first two, in order.
  EXPECT_EQ(all.substr(0, two.size()), two);

  // Runs of spaces make much text of little XML: the text kept stops at its
  // limit, on a whole character.
  std::string body;
  for (int i = 0; i < 200; ++i) body += U8(u8"<text:p>日本<text:s text:c=\"1000\"/></text:p>");
  ASSERT_TRUE(outside_fixtures::MakeZip(
      dir.Posix("spaces.ods"),
      {{"content.xml",
        "<?xml version=\"1.0\"?><office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>" +
            body + "</office:body></office:document-content>"}}));
  std::string text;
  // The unpacked limit of 2^30 bytes is far off, so only the text limit of 10001 can act.
  ASSERT_EQ(media::Status::kOk, media::ExtractPackageText(dir.Posix("spaces.ods"), text,
                                                          {std::uint64_t{1} << 30, 10001}));
  EXPECT_LE(text.size(), 10001u);
  // The characters here take at most three bytes in UTF-8, so stopping before a split one loses no
  // more than this.
  EXPECT_GE(text.size(), 10001u - 3);
  // rfind with position 0 looks only at the start, so this means "begins with".
  EXPECT_EQ(0u, text.rfind(U8(u8"日本"), 0));
  std::string sjis;
  // A character cut in half at the end would make this strict conversion fail.
  EXPECT_EQ(platform::text::ConvResult::Ok, platform::text::Utf8ToCp932Text(text, sjis));
  // Without the lower limit all of it is there.
  ASSERT_EQ(media::Status::kOk, media::ExtractPackageText(dir.Posix("spaces.ods"), text));
  // Each paragraph is 6 bytes for its two characters, 1000 spaces and one line end: 200 * 1007 =
  // 201,400. `text` still held the shortened result, so the exact size also shows that it is
  // replaced, not added to.
  EXPECT_EQ(200u * (6 + 1000 + 1), text.size());
}

TEST(TextExtract, OlderOfficeFilesNeedTheirConverterProgram) {
  CTempFolder dir;
  dir.Write("old.doc", "not really a document");
  const char* path = std::getenv("PATH");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  std::string saved = path ? path : "";
  setenv("PATH", "/nonexistent", 1);
  bool ok = true;
  EXPECT_EQ("", Extract(dir, "old.doc", &ok));
  EXPECT_FALSE(ok);
  // PATH belongs to the whole process, so later tests that start tools need it back.
  setenv("PATH", saved.c_str(), 1);
}

TEST(TextExtract, AConverterWithoutEndIsStoppedAtTheTextLimit) {
  namespace media = platform::media;
  CTempFolder dir;
  dir.Write("old.xls", "not really a spreadsheet");
  // A stand-in converter that writes Japanese text for ever.
  dir.Write("bin/xls2csv", "#!/bin/sh\nexec yes '" + U8(u8"表の値") + "'\n");
  std::filesystem::permissions(dir.Posix("bin/xls2csv"), std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  std::string saved = path ? path : "";
  // The script's folder comes first, so it is found before an installed xls2csv; the system
  // folders stay because the script needs `yes`.
  setenv("PATH", (dir.Posix("bin") + ":/usr/bin:/bin").c_str(), 1);
  std::string text;
  const media::Status status =
      media::ExtractBinaryOfficeText(dir.Posix("old.xls"), text, {1 << 20, 100000});
  // Restored before the first ASSERT, since a failing ASSERT leaves the test at once.
  setenv("PATH", saved.c_str(), 1);
  ASSERT_EQ(media::Status::kOk, status);
  EXPECT_LE(text.size(), 100000u);
  // A line is 9 bytes of text and a line end, so the limit equals 10,000 lines.
  EXPECT_GE(text.size(), 100000u - 3);
  EXPECT_EQ(0u, text.rfind(U8(u8"表の値\n表の値\n"), 0));
  std::string sjis;
  EXPECT_EQ(platform::text::ConvResult::Ok, platform::text::Utf8ToCp932Text(text, sjis));
}

}  // namespace
