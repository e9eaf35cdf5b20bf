/*
 * Checks how a scanned page reaches a recognition engine and comes back as text. The first tests
 * feed plain tables of values to the version, file and character rules; the engine choice test
 * replaces the session's hooks, so the result does not depend on what the machine has installed.
 * The fixture tests draw pages with known text, save them to a temporary folder and read them
 * through OcrImageFile, comparing the text by error rate or by substring. The last one also
 * announces pages beforehand and checks what is left of them after EndOcrEngine.
 */
#include "output/ocr_session.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "output/ocr_outside.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/io.h"
#include "platform/registry/profile.h"
#include "tests/platform/ocr/ocr_test_pages.h"
#include "tests/support/cp932_testing.h"
#include "tests/support/temp_folder.h"

using quillary::testing::CTempFolder;

namespace {

// A server value of 8 or more stands alone: 8 and 11 are returned without ini or exe, while 7
// gives 0. A server value of 1 hands the decision to the other two: ini 9 with the exe gives 9,
// but ini 3.5, or a missing exe, gives 0. With server 0 even ini 9 and an exe count for nothing.
TEST(OcrOutsideProducts, VersionFromWhatTheInstallationLeft) {
  const struct {
    double server, ini;
    bool exe;
    double expected;
  } scriptora[] = {
      {0, 9, true, 0},  {11, 0, false, 11}, {1, 3.5, true, 0}, {1, 9, true, 9},
      {1, 9, false, 0}, {7, 0, false, 0},   {8, 0, false, 8},
  };
  for (const auto& c : scriptora)
    EXPECT_EQ(ScriptoraVersionFrom(c.server, c.ini, c.exe), c.expected)
        << c.server << " " << c.ini << " " << c.exe;
  // Versions must be compared as numbers: as text "9.0" would sort after "10.0". An entry whose
  // flag is false is passed over, however high, and 8.0 is too low to count even with its flag
  // set.
  EXPECT_EQ(BestGlyphraVersion({{"9.0", true}, {"10.0", true}}), 10.0);
  EXPECT_EQ(BestGlyphraVersion({{"8.0", true}}), 0.0);
  EXPECT_EQ(BestGlyphraVersion({{"11.0", false}, {"9.5", true}}), 9.5);
  // Nothing of them exists on this system.
  EXPECT_EQ(GetScriptoraVersion(), 0.0);
  EXPECT_EQ(GetGlyphraVersion(), 0.0);
  EXPECT_FALSE(IsScriptoraRegistered());
}

TEST(OcrSession, EngineChoiceFallsBackToTheBasicEngine) {
  // All rows end in the basic engine; they differ in the message and in whether the stored choice
  // survives. An unregistered Scriptora rewrites -1 to 0 for good, whereas a running Glyphra PRO
  // or a failed start leaves 2 or 1 in place, so the next start can try again. The unlisted value
  // 7 falls back silently and is kept.
  const struct {
    int program;
    double scriptora, glyphra;
    bool registered, running;
    const char* message;  // shown once; empty for none
    int programAfter;
  } cases[] = {
      {-1, 0, 9.5, true, false, "", -1},
      {0, 8, 10, true, false, "", 0},
      {-1, 8, 10, false, false, "Scriptoraが登録されていません。\n今後基本OCRを使用します。", 0},
      {2, 0, 10, true, true, "Glyphra PROが起動中です。\n一時的に基本OCRを使用します。", 2},
      {1, 8, 0, true, false, "Scriptoraが起動できませんでした", 1},
      {7, 8, 10, true, false, "", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    COcrSession session;
    std::vector<std::string> shown;
    int busy = 0;
    auto& hooks = session.Hooks();
    hooks.showMessage = [&](const std::string& text) { shown.push_back(text); };
    // Counts on as +1 and off as -1, so 1 after the start and 0 after the end prove that the calls
    // are paired, and that asking a second time does not raise the count.
    hooks.setBusy = [&](bool on) { busy += on ? 1 : -1; };
    hooks.scriptoraVersion = [&] { return c.scriptora; };
    hooks.glyphraVersion = [&] { return c.glyphra; };
    hooks.scriptoraRegistered = hooks.glyphraRegistered = [&] { return c.registered; };
    hooks.scriptoraRunning = hooks.glyphraRunning = [&] { return c.running; };
    session.m_program = c.program;
    // Falling back still counts as success, also in the rows that show a message.
    ASSERT_TRUE(session.SelectOcrEngine(false));
    EXPECT_TRUE(session.Started());
    EXPECT_EQ(session.EngineInUse(), kOcrEngineBasic);
    ASSERT_EQ(shown.size(), *c.message ? 1u : 0u);
    if (*c.message) {
      EXPECT_SJIS_EQ(shown[0], c.message);
    }
    EXPECT_EQ(session.m_program, c.programAfter);
    // Asking again while started changes nothing and says nothing.
    EXPECT_TRUE(session.SelectOcrEngine(false));
    EXPECT_EQ(shown.size(), *c.message ? 1u : 0u);
    EXPECT_EQ(busy, 1);
    session.EndOcrEngine();
    EXPECT_EQ(busy, 0);
    EXPECT_FALSE(session.Started());
  }
}

TEST(OcrSession, WhichFilesAreReadAsTheyAre) {
  // The outcome depends on more than the format: format 6 is taken as it is at 1 bit but not at
  // 32. Format 29 passes for engine 0, and for engine 1 only in the row with Scriptora version 8,
  // not with version 0; format 6 at 1 bit passes for engine 1 even with version 0.
  const struct {
    int engine;
    double scriptora;
    int format, bits, pages, x, y;
    bool asIs;
  } cases[] = {
      {0, 0, 6, 1, 1, 300, 300, true},    {0, 0, 3, 2, 1, 300, 300, false},
      {0, 0, 3, 24, 2, 300, 300, false},  {0, 0, 6, 32, 1, 300, 300, false},
      {0, 0, 10, 24, 1, 200, 400, false}, {0, 0, 29, 1, 1, 400, 400, true},
      {1, 0, 29, 1, 1, 400, 400, false},  {1, 8, 29, 1, 1, 400, 400, true},
      {1, 0, 6, 1, 1, 300, 300, true},    {0, 0, 2, 8, 1, 96, 96, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OcrReadsFileAsIs(c.engine, c.scriptora, c.format, c.bits, c.pages, c.x, c.y), c.asIs)
        << c.engine << " " << c.format << " " << c.bits << " " << c.pages;
}

// Whether a CP932 list holds a character, compared character by character.
bool HasCharacter(const std::string& list, const std::string& character) {
  // A plain find would also match the second half of a double-byte character. In CP932 "ア" is 83
  // 41 and "A" is 41, so the kana list would seem to hold an "A". Stepping by whole characters
  // keeps the check below honest.
  for (std::size_t i = 0; i < list.size();) {
    const std::size_t n = platform::text::IsLeadByte(static_cast<unsigned char>(list[i])) ? 2 : 1;
    if (list.compare(i, n, character) == 0) return true;
    i += n;
  }
  return false;
}

TEST(OcrSession, CharacterClassesBecomeAWhitelist) {
  // The classes are bits of a mask: 63 sets all six low bits and yields an empty list, while 8
  // alone yields digits in both widths.
  EXPECT_TRUE(CharClassWhitelist(63).empty());
  const std::string digits = CharClassWhitelist(8);
  EXPECT_TRUE(HasCharacter(digits, "7"));
  EXPECT_TRUE(HasCharacter(digits, "７"));
  EXPECT_FALSE(HasCharacter(digits, "あ"));
  const std::string kana = CharClassWhitelist(1 | 2);
  EXPECT_TRUE(HasCharacter(kana, "あ"));
  EXPECT_TRUE(HasCharacter(kana, "ア"));
  EXPECT_FALSE(HasCharacter(kana, "漢"));
  EXPECT_FALSE(HasCharacter(kana, "A"));
}

class OcrImageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hook builds the path when called, so it relies on the fixture outliving the session's
    // use of it.
    m_session.Hooks().tmpFolder = [this] { return m_folder.Win("tmp"); };
    // The folder has to exist before the tests look into it, because is_empty throws on a missing
    // path.
    std::filesystem::create_directories(m_folder.Posix("tmp"));
    m_session.m_language = 0;
    m_session.m_stringType = 0;
  }
  // Declared before the session, so it is destroyed after it, and the session never outlives its
  // temporary folder.
  CTempFolder m_folder;
  COcrSession m_session;
};

const std::vector<std::string> kLines = {"請求書を受け取りました", "合計金額 12500円"};

TEST_F(OcrImageFileTest, ReadsTheFileOrAConvertedCopy) {
  using platform::imaging::CImage;
  const CImage page = ocr_testing::HorizontalPage(kLines, 1200, 0, 1);
  CImage grey = ocr_testing::HorizontalPage(kLines, 1200, 0, 8);
  CImage tall = page;
  tall.SetResolution(300, 600);
  // With 600 dots per inch down and 300 across, doubling the height keeps the letters' true
  // proportions. The page is then unfit to read directly only because its two resolutions differ.
  platform::imaging::Resize(tall, tall.Width(), tall.Height() * 2, 0);
  const struct {
    const char* name;
    const CImage* image;
    int format, bits;
    bool twoPages, converted;
  } cases[] = {
      {"page.bmp", &page, 6, 1, false, false},
      {"page.tif", &grey, 3, 8, true, true},
      {"deep.bmp", &grey, 6, 32, false, true},
      {"tall.bmp", &tall, 6, 1, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string posix = m_folder.Posix(c.name);
    ASSERT_EQ(platform::imaging::SaveFile(posix, *c.image, c.format, c.bits, 0, 0), 0);
    // Saving again with 1 as the last argument gives the file its second page. Both pages hold the
    // same picture, so the expected text stays the same.
    if (c.twoPages) {
      ASSERT_EQ(platform::imaging::SaveFile(posix, *c.image, c.format, c.bits, 0, 1), 0);
    }
    std::string text;
    // Starts at a value no upright page yields, so the 0 below must have been written by the call.
    int angle = -1;
    ASSERT_TRUE(m_session.OcrImageFile(m_folder.Win(c.name), 1, &text, &angle));
    EXPECT_EQ(angle, 0);
    EXPECT_LT(ocr_testing::CharacterErrorRate(kLines[0] + kLines[1], text), 0.1) << text;
    EXPECT_SJIS_EQ(m_session.LastRecognisedFile(),
                   c.converted ? m_folder.Win("tmp") + "\\autoocr.bmp" : m_folder.Win(c.name));
    // The converted copy of the page is gone once the page is read.
    EXPECT_TRUE(std::filesystem::is_empty(m_folder.Posix("tmp")));
  }
}

TEST_F(OcrImageFileTest, UnreadableFileIsAFailureNotAnEmptySuccess) {
  quillary::testing::WriteBytes(m_folder.Posix("broken.bmp"), {'B', 'M', 1, 2, 3});
  // Both results start with leftovers from an imagined earlier page; a failed read has to reset
  // them, or the caller would take old text for this page's.
  std::string text = "old";
  int angle = 90;
  EXPECT_FALSE(m_session.OcrImageFile(m_folder.Win("broken.bmp"), 1, &text, &angle));
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(angle, 0);
  EXPECT_FALSE(m_session.OcrImageFile(m_folder.Win("missing.bmp"), 1, &text, nullptr));
}

TEST_F(OcrImageFileTest, HalfWidthOutputAndEnglish) {
  const std::string posix = m_folder.Posix("en.bmp");
  ASSERT_EQ(platform::imaging::SaveFile(
                posix, ocr_testing::HorizontalPage({"ＡＢＣ　１２３"}, 900, 0, 1), 6, 1, 0, 0),
            0);
  // SetUp leaves this at 0; with 1 the full-width digits drawn on the page must come back as
  // single-byte ones.
  m_session.m_stringType = 1;
  std::string text;
  ASSERT_TRUE(m_session.OcrImageFile(m_folder.Win("en.bmp"), 1, &text, nullptr));
  EXPECT_NE(text.find("123"), std::string::npos) << text;
  EXPECT_EQ(text.find("１"), std::string::npos) << text;
}

// A run of pages announced before they are asked for is recognised ahead on
// the recognition threads; each page's turn takes its own result, waiting
// with the window kept alive when it is not there yet. A page whose file was
// written again since, or asked for in another language, is read anew.
TEST_F(OcrImageFileTest, AnnouncedPagesAreReadAheadAndTakenInTurn) {
  const std::vector<std::string> texts = {"第一頁の見積書です", "第二頁の納品書です",
                                          "第三頁の請求書です", "Fourth page in English"};
  std::vector<std::pair<std::string, int>> pages;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string name = "ahead" + std::to_string(i) + ".png";
    ASSERT_EQ(platform::imaging::SaveFile(m_folder.Posix(name),
                                          ocr_testing::HorizontalPage({texts[i]}, 1100, 0, 8),
                                          platform::imaging::kFormatPng, 8, 0, 0),
              0);
    pages.emplace_back(m_folder.Win(name), 1);
  }
  int pumped = 0;
  m_session.Hooks().pump = [&] { ++pumped; };
  m_session.AnnouncePages(pages, 0, true, false);
  EXPECT_EQ(m_session.AnnouncedPages(), 4);
  // Page 3 is scanned again before its turn.
  const std::string newer = "書き直した第三頁の領収書です";
  // Rewriting the file after the announcement makes any result read ahead stale. The new text
  // differs from texts[2], so taking the old result would fail the error rate check.
  ASSERT_EQ(platform::imaging::SaveFile(m_folder.Posix("ahead2.png"),
                                        ocr_testing::HorizontalPage({newer}, 1300, 0, 8),
                                        platform::imaging::kFormatPng, 8, 0, 0),
            0);

  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    std::string text;
    ASSERT_TRUE(m_session.OcrImageFile(pages[i].first, 1, &text, nullptr));
    EXPECT_LT(ocr_testing::CharacterErrorRate(i == 2 ? newer : texts[i], text), 0.15)
        << platform::text::ToUtf8Lossy(text);
    // Pages 0 and 1 report their own file, while the rewritten page 2 reports the converted copy,
    // which shows that it went through a fresh read.
    EXPECT_SJIS_EQ(m_session.LastRecognisedFile(),
                   i == 2 ? m_folder.Win("tmp") + "\\autoocr.bmp" : pages[i].first);
    EXPECT_TRUE(std::filesystem::is_empty(m_folder.Posix("tmp")));
  }
  // The first page was awaited: it cannot be read before it is asked for.
  EXPECT_GT(pumped, 0);
  // The last one announced in Japanese is asked for in English.
  m_session.SetOcrLanguage(1);
  std::string english;
  ASSERT_TRUE(m_session.OcrImageFile(pages[3].first, 1, &english, nullptr));
  EXPECT_NE(english.find("Fourth page"), std::string::npos) << english;
  // Of the four announced pages one is still counted after the English read; ending the engine has
  // to drop it.
  EXPECT_EQ(m_session.AnnouncedPages(), 1);
  m_session.EndOcrEngine();
  EXPECT_EQ(m_session.AnnouncedPages(), 0);
}

}  // namespace
