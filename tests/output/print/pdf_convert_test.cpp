// The conversion of image documents and stacks into searchable PDF files,
// read back with Poppler's tools.
#include "output/pdf_convert.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "output/ocr_workers.h"
#include "output/pdf_page_model.h"
#include "platform/text/cp932.h"
#include "tests/output/pdf_test_util.h"
#include "tests/store/open_desktop_testing.h"
#include "tests/support/test_tools.h"

namespace {

using pdftest::Quote;
using pdftest::RunTool;

std::string Utf8(const std::string& cp932) { return platform::text::ToUtf8Lossy(cp932); }

// The layout a recogniser gives a text: one line per text line, words at the
// blanks, characters 30 x 30 pixels on a pitch of 32, a character's pitch
// between words, one row of 40 pixels per line.
PageText LayoutFor(const std::string& text) {
  PageText page;
  LONG top = 40;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    PageTextLine line;
    line.box = RECT{40, top, 40, top + 30};
    line.baseline = top + 30;
    LONG x = 40;
    for (std::size_t i = start; i < end;) {
      std::size_t wordEnd = text.find(' ', i);
      if (wordEnd == std::string::npos || wordEnd > end) wordEnd = end;
      PageTextWord word{text.substr(i, wordEnd - i), RECT{x, top, x, top + 30}};
      for (std::size_t c = i; c < wordEnd; c += platform::text::IsLeadByte(text[c]) ? 2 : 1)
        x += 32;
      word.box.right = x - 2;
      if (!word.text.empty()) line.words.push_back(word);
      x += 32;
      i = wordEnd + 1;
    }
    if (!line.words.empty()) {
      line.box.right = line.words.back().box.right;
      page.lines.push_back(line);
    }
    top += 40;
    start = end + 2;
  }
  return page;
}

// A recogniser that reads back the stored text and lays it out. Pages are
// asked for from the conversion's worker threads.
class CStoredTextSource : public IPageTextSource {
 public:
  bool GetPageText(const char*, const ItemRecord& page, const std::string& storedText,
                   PageText& out) override {
    {
      std::lock_guard<std::mutex> lock(m_guard);
      pages.push_back(page.ItemNo);
    }
    if (storedText.empty()) return false;
    out = LayoutFor(storedText);
    return true;
  }
  std::vector<LONG> Pages() {
    std::lock_guard<std::mutex> lock(m_guard);
    std::vector<LONG> sorted = pages;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }
  std::vector<LONG> pages;

 private:
  std::mutex m_guard;
};

class CMessages : public IPdfConvertSink {
 public:
  void ShowStatus(const std::string& text) override { status.push_back(text); }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  std::vector<std::string> status;
  std::vector<std::string> messages;
};

class PdfConvertTest : public opentest::OpenDesktopTest {
 protected:
  void SetUp() override {
    OpenDesktopTest::SetUp();
    std::filesystem::create_directories(m_desktop.folder.Posix("docs"));
    std::filesystem::create_directories(m_desktop.folder.Posix("work"));
    std::filesystem::create_directories(m_desktop.folder.Posix("out"));
  }

  std::string Docs() const { return m_desktop.folder.Win("docs"); }
  std::string Work() const { return m_desktop.folder.Win("work"); }
  std::string Out() const { return m_desktop.folder.Win("out") + "\\"; }
  std::string OutPosix(const std::string& utf8Name) const {
    return m_desktop.folder.Posix("out/" + utf8Name);
  }

  // A grey page image in the documents folder, named as the program names it.
  void WritePage(const std::string& title, int bits = 8) {
    pdftest::WriteBmp(m_desktop.folder.Posix("docs/" + Utf8(title) + ".bmp"), 400, 300, bits,
                      [bits](int x, int y) { return bits == 1 ? 1u : ((x + y) % 200 + 50); });
  }

  void SetText(LONG itemNo, const std::string& text) {
    TextRecord record;
    record.ItemNo = itemNo;
    record.TextData = text;
    ASSERT_TRUE(m_db.WriteText(record)) << m_db.GetErrorText();
  }

  std::string PdfText(const std::string& posix) {
    std::string text;
    EXPECT_EQ(RunTool("pdftotext -enc UTF-8 " + Quote(posix) + " -", text), 0) << text;
    return text;
  }
  int PdfPages(const std::string& posix) {
    std::string info;
    if (RunTool("pdfinfo " + Quote(posix), info) != 0) return -1;
    const std::size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
  }

  CMessages m_sink;
  CStoredTextSource m_ocr;
};

TEST_F(PdfConvertTest, StackWithJapaneseTextBecomesSearchablePdfOfItsImagePages) {
  QUILLARY_SKIP_WITHOUT_TOOL("pdftotext", "poppler-utils");
  std::vector<LONG> pages;
  const LONG stack = AddItem(1, "見積", "", 1, 0, 1);
  const char* const titles[] = {"見積-1", "見積-2", "見積-動画", "見積-3"};
  const char* const texts[] = {"御見積書\r\n合計 12,000円\r\n", "納品書", "", "請求書 ABC"};
  for (int i = 0; i < 4; ++i) {
    const bool video = i == 2;
    pages.push_back(AddItem(1, titles[i], video ? "avi" : "bmp", video ? 7 : 5, stack, i + 1));
    if (!video) {
      WritePage(titles[i]);
      SetText(pages.back(), texts[i]);
    }
  }

  CPdfConverter converter(m_db, false);
  converter.SetOptions({true, false, 1.0, 70});
  converter.SetTextSource(&m_ocr);
  converter.SetSink(&m_sink);
  EXPECT_EQ(converter.Run({stack}, Docs(), Work(), Out()), CPdfConverter::Done);

  ASSERT_EQ(converter.GetCreatedFiles().size(), 1u);
  EXPECT_EQ(converter.GetCreatedFiles()[0], Out() + "見積.pdf");
  const std::string pdf = OutPosix(Utf8("見積.pdf"));
  EXPECT_EQ(PdfPages(pdf), 3);
  EXPECT_EQ(m_ocr.Pages(), (std::vector<LONG>{pages[0], pages[1], pages[3]}));
  const std::string text = PdfText(pdf);
  // Digits and Latin letters are written in their full-width forms; words
  // with Japanese beside them run on without a blank.
  for (const char* expected : {"御見積書", "合計１２，０００円", "納品書", "請求書ＡＢＣ"}) {
    EXPECT_NE(text.find(Utf8(expected)), std::string::npos) << expected << " in " << text;
  }
  // Pages in page order: the second page's text before the third's.
  EXPECT_LT(text.find(Utf8("納品書")), text.find(Utf8("請求書")));
  // The work folder is left empty.
  EXPECT_TRUE(std::filesystem::is_empty(m_desktop.folder.Posix("work")));
}

// A source that takes longer for the earlier pages and notes the threads
// it was asked on.
class CSlowSource : public IPageTextSource {
 public:
  void BeginRun() override { beganOn = std::this_thread::get_id(); }
  bool GetPageText(const char*, const ItemRecord& page, const std::string& storedText,
                   PageText& out) override {
    usleep(static_cast<useconds_t>(40000 * (4 - page.PageNo)));
    std::lock_guard<std::mutex> lock(m_guard);
    threads.insert(std::this_thread::get_id());
    out = LayoutFor(storedText);
    return true;
  }
  std::thread::id beganOn;
  std::set<std::thread::id> threads;

 private:
  std::mutex m_guard;
};

TEST_F(PdfConvertTest, PagesAreConvertedSideBySideAndAddedInTheirOrder) {
  QUILLARY_SKIP_WITHOUT_TOOL("pdftotext", "poppler-utils");
  const LONG stack = AddItem(1, "束", "", 1, 0, 1);
  const char* const texts[] = {"一頁目", "二頁目", "三頁目"};
  for (int i = 0; i < 3; ++i) {
    const std::string title = "束-" + std::to_string(i + 1);
    SetText(AddItem(1, title, "bmp", 5, stack, i + 1), texts[i]);
    WritePage(title);
  }
  CSlowSource source;
  int idle = 0;
  CPdfConverter converter(m_db, false);
  converter.SetOptions({true, false, 1.0, 70});
  converter.SetTextSource(&source);
  converter.SetIdle([&] { ++idle; });
  ASSERT_EQ(converter.Run({stack}, Docs(), Work(), Out()), CPdfConverter::Done);
  const std::string text = PdfText(OutPosix(Utf8("束.pdf")));
  const std::size_t first = text.find(Utf8(texts[0])), second = text.find(Utf8(texts[1])),
                    third = text.find(Utf8(texts[2]));
  ASSERT_NE(third, std::string::npos) << text;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  // The converting thread waited with its idle work going on, while the
  // pages were recognised elsewhere.
  EXPECT_GT(idle, 0);
  EXPECT_EQ(source.beganOn, std::this_thread::get_id());
  EXPECT_EQ(source.threads.count(std::this_thread::get_id()), 0u);
  if (output::OcrWorkerCount() > 1) EXPECT_GT(source.threads.size(), 1u);
}

TEST_F(PdfConvertTest, WithoutTextLayerOrRecognitionResultThePdfHasNoText) {
  QUILLARY_SKIP_WITHOUT_TOOL("pdftotext", "poppler-utils");
  const LONG withText = AddItem(1, "写真", "bmp", 5);
  WritePage("写真", 1);
  SetText(withText, "文字");
  const LONG noText = AddItem(1, "図面", "bmp", 5);
  WritePage("図面");

  CPdfConverter off(m_db, false);
  off.SetOptions({false, false, 0.5, 30});
  off.SetTextSource(&m_ocr);
  EXPECT_EQ(off.Run({withText}, Docs(), Work(), Out()), CPdfConverter::Done);
  EXPECT_TRUE(m_ocr.pages.empty());

  CPdfConverter on(m_db, false);
  on.SetOptions({true, false, 1.0, 70});
  on.SetTextSource(&m_ocr);
  EXPECT_EQ(on.Run({noText}, Docs(), Work(), Out()), CPdfConverter::Done);

  for (const char* name : {"写真.pdf", "図面.pdf"}) {
    const std::string pdf = OutPosix(Utf8(name));
    EXPECT_EQ(PdfPages(pdf), 1) << name;
    std::string text = PdfText(pdf);
    text.erase(std::remove_if(text.begin(), text.end(), ::isspace), text.end());
    EXPECT_EQ(text, "") << name;
  }
}

TEST_F(PdfConvertTest, OutputNamesAvoidFilesAndDocumentsOfTheSameName) {
  const LONG item = AddItem(1, "報告", "bmp", 5);
  const LONG other = AddItem(1, "議事録", "bmp", 5);
  AddItem(1, "議事録.pdf", "txt", 6);  // a text copy of an earlier PDF
  const LONG third = AddItem(1, "計画", "bmp", 5);
  AddItem(1, "計画", "pdf", 8);
  for (const char* title : {"報告", "議事録", "計画"}) WritePage(title);

  CPdfConverter converter(m_db, false);
  converter.SetSink(&m_sink);
  converter.SetOptions({false, false, 1.0, 70});
  ASSERT_EQ(converter.Run({item, item, item, other, third}, Docs(), Work(), Out()),
            CPdfConverter::Done);
  EXPECT_EQ(converter.GetCreatedFiles(),
            (std::vector<std::string>{Out() + "報告.pdf", Out() + "報告その2.pdf",
                                      Out() + "報告その3.pdf", Out() + "議事録その2.pdf",
                                      Out() + "計画その2.pdf"}));
  for (const std::string& path : converter.GetCreatedFiles()) {
    std::string posix;
    ASSERT_TRUE(platform::fs::ToPosixPath(path, posix));
    EXPECT_TRUE(std::filesystem::exists(posix)) << posix;
  }
}

TEST_F(PdfConvertTest, FailuresWriteNoFileAndListNone) {
  // A document without an image page, and one whose page image is missing.
  const LONG empty = AddItem(1, "空", "", 1, 0, 1);
  AddItem(1, "空-1", "avi", 7, empty, 1);
  const LONG missing = AddItem(1, "無い", "bmp", 5);
  const LONG good = AddItem(1, "有る", "bmp", 5);
  WritePage("有る");

  CPdfConverter converter(m_db, false);
  converter.SetSink(&m_sink);
  EXPECT_EQ(converter.Run({empty, missing, good}, Docs(), Work(), Out()), CPdfConverter::Done);
  EXPECT_EQ(converter.GetCreatedFiles(), (std::vector<std::string>{Out() + "有る.pdf"}));
  EXPECT_FALSE(std::filesystem::exists(OutPosix(Utf8("空.pdf"))));
  EXPECT_FALSE(std::filesystem::exists(OutPosix(Utf8("無い.pdf"))));
  ASSERT_EQ(m_sink.messages.size(), 1u);
  EXPECT_NE(m_sink.messages[0].find("無い"), std::string::npos);

  // An output folder that cannot be written stops the run: nothing listed,
  // nothing left behind.
  CPdfConverter blocked(m_db, false);
  blocked.SetSink(&m_sink);
  EXPECT_EQ(blocked.Run({good, good}, Docs(), Work(), m_desktop.folder.Win("nowhere") + "\\"),
            CPdfConverter::Stopped);
  EXPECT_TRUE(blocked.GetCreatedFiles().empty());
  EXPECT_EQ(m_sink.messages.back(), "ファイルの作成に失敗しました。\n処理を中止します。");

  // No current folder: the run ends at once.
  CPdfConverter noFolder(m_db, false);
  EXPECT_EQ(noFolder.Run({good}, "", Work(), Out()), CPdfConverter::Stopped);
  EXPECT_TRUE(noFolder.GetCreatedFiles().empty());
}

TEST_F(PdfConvertTest, SharedUseReleasesOnlyTheLocksOfTheRun) {
  const LONG page = AddItem(1, "共有", "bmp", 5);
  const LONG heldElsewhere = AddItem(1, "編集中", "bmp", 5);
  WritePage("共有");
  ASSERT_TRUE(m_db.LockItem(heldElsewhere));

  CPdfConverter converter(m_db, true);
  EXPECT_EQ(converter.Run({page}, Docs(), Work(), Out()), CPdfConverter::Done);
  EXPECT_EQ(converter.GetCreatedFiles().size(), 1u);
  const std::string locks = "SELECT COUNT(*) FROM ItemLock WHERE ItemNo = ";
  EXPECT_EQ(Scalar(locks + std::to_string(page)), 0);
  EXPECT_EQ(Scalar(locks + std::to_string(heldElsewhere)), 1);
}

// The pieces of the first line the text layer wrote, each as its CP932 text
// with its start and its end in points (72 dpi: points are pixels).
struct Piece {
  std::string text;
  int left = 0;
  int right = 0;
  bool operator==(const Piece&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Piece& p) {
  return out << "[" << Utf8(p.text) << " " << p.left << ".." << p.right << "]";
}
std::vector<Piece> Pieces(const PdfTextLine& line) {
  std::vector<Piece> pieces;
  int x = 0;
  std::size_t at = 0;
  for (std::size_t i = 0; line.byteCounts[i] != 0; ++i) {
    x += line.moveX[i];
    const int characters = line.byteCounts[i] / 2;
    const double width = characters * line.fontSize * line.scales[i] / 10000.0;
    pieces.push_back(
        {std::string(&line.text[at], line.byteCounts[i]), x, static_cast<int>(x + width + 0.5)});
    at += line.byteCounts[i];
  }
  return pieces;
}

PageTextLine Line(std::vector<PageTextWord> words) {
  PageTextLine line;
  line.box = RECT{words.front().box.left, 100, words.back().box.right, 140};
  line.baseline = 136;
  line.words = std::move(words);
  return line;
}

TEST(PdfTextLayer, WordsBecomeRunsOnTheBaseline) {
  struct Case {
    const char* name;
    std::vector<PageTextWord> words;
    std::vector<Piece> pieces;
  };
  const Case cases[] = {
      // Japanese meets Japanese: one run, no blank between the words.
      {"japanese",
       {{"本日は", {10, 100, 130, 140}}, {"晴天", {150, 100, 230, 140}}},
       {{"本日は晴天", 10, 230}}},
      // Japanese beside digits runs on too; the digits take full-width forms.
      {"mixed",
       {{"第", {10, 100, 50, 140}}, {"12", {55, 100, 95, 140}}, {"頁", {100, 100, 140, 140}}},
       {{"第１２頁", 10, 140}}},
      // Latin words keep a blank between them: a gap up to one and a half
      // line heights shrinks to a blank of a quarter line height.
      {"latin",
       {{"quick", {10, 100, 110, 140}}, {"brown", {150, 100, 250, 140}}},
       {{"ｑｕｉｃｋ", 10, 140}, {"ｂｒｏｗｎ", 150, 250}}},
      // A wider gap is a gap on the page and stays one.
      {"far apart",
       {{"Total", {10, 100, 110, 140}}, {"12", {400, 100, 440, 140}}},
       {{"Ｔｏｔａｌ", 10, 110}, {"１２", 400, 440}}},
      // Blanks and control characters take no place; a word of nothing else is left out.
      {"blanks", {{"a\tb", {10, 100, 90, 140}}, {" ", {100, 100, 110, 140}}}, {{"ａｂ", 10, 90}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPdfPageModel model;
    model.SetPageSize(1000, 1000, 72);
    PageText text;
    text.lines.push_back(Line(c.words));
    ASSERT_EQ(AddTextLayer(model, text, 1.0), 1);
    const PdfTextLine& line = model.GetTextLines()[0];
    EXPECT_EQ(Pieces(line), c.pieces);
    // Every piece sits on the baseline: only the first move leaves it.
    EXPECT_EQ(line.moveY[0], 136 - 1000);
    for (std::size_t i = 1; line.byteCounts[i] != 0; ++i) EXPECT_EQ(line.moveY[i], 0);
    EXPECT_EQ(line.fontSize, 50);  // a quarter above the line's 40 pixels
  }
}

TEST(PdfTextLayer, LinesFollowTheScaleAndEmptyOnesAreLeftOut) {
  CPdfPageModel model;
  model.SetPageSize(500, 500, 72);
  PageText text;
  text.lines.push_back(Line({{"字", {301, 101, 401, 201}}}));
  text.lines.back().box = RECT{301, 101, 401, 201};
  text.lines.back().baseline = 201;
  text.lines.push_back(Line({{" ", {10, 300, 20, 340}}}));
  EXPECT_EQ(AddTextLayer(model, text, 0.5), 1);
  ASSERT_EQ(model.GetTextLines().size(), 1u);
  EXPECT_EQ(model.GetTextLines()[0].moveX[0], 150);
  EXPECT_EQ(model.GetTextLines()[0].moveY[0], 100 - 500);
  EXPECT_EQ(model.GetTextLines()[0].fontSize, 62);
}

}  // namespace
