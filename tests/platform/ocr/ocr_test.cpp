#include "platform/ocr/ocr.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "tests/platform/ocr/ocr_test_pages.h"
#include "tests/support/cp932_testing.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_tools.h"

using namespace platform::ocr;
using ocr_testing::CharacterErrorRate;

namespace {

const std::vector<std::string> kMixedLines = {"日本語の文書を読み取ります。", "請求書 Invoice 2026",
                                              "東京都千代田区一丁目"};

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& line : lines) all += line;
  return all;
}

TEST(OcrEngine, ReadsJapaneseAndLatinAtEveryDepth) {
  // Scanners deliver black and white, grey and colour pages.
  for (int bits : {1, 8, 24}) {
    SCOPED_TRACE(bits);
    OcrResult result;
    ASSERT_TRUE(ThreadOcrEngine().Recognize(ocr_testing::HorizontalPage(kMixedLines, 1400, 0, bits),
                                            OcrRequest{}, result));
    EXPECT_LT(CharacterErrorRate(Joined(kMixedLines), result.text), 0.10) << result.text;
  }
}

// A scan whose scanner left short dark marks one pixel thin along the
// page's bottom and left edges. The library's layout analysis splits each
// such mark at its middle and asks the pixel library about the empty half
// beyond the page, which that library refuses with a message on standard
// error. The page reads as well as a clean one, and neither library writes
// anything on the program's standard error, while it is read or while its
// turn is told.
TEST(OcrEngine, MarksAtAScansEdgesLeaveStandardErrorQuiet) {
  for (int bits : {8, 1}) {
    SCOPED_TRACE(bits);
    platform::imaging::CImage page = ocr_testing::HorizontalPage(kMixedLines, 1400, 0, bits);
    const int width = page.Width(), height = page.Height();
    platform::imaging::CRegion marks;
    for (int x = 40; x + 20 < width; x += 110)
      ASSERT_EQ(marks.SetRect(width, height, x, height - 1, 20, 1, 2), 0);
    for (int y = 30; y + 20 < height; y += 100)
      ASSERT_EQ(marks.SetRect(width, height, 0, y, 1, 20, 2), 0);
    ASSERT_EQ(platform::imaging::Fill(page, 0x000000, &marks), 0);

    ::testing::internal::CaptureStderr();
    OcrResult result;
    const bool read = ThreadOcrEngine().Recognize(page, OcrRequest{}, result);
    const int degrees = ThreadOcrEngine().DetectOrientation(page);
    const std::string written = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(read);
    EXPECT_LT(CharacterErrorRate(Joined(kMixedLines), result.text), 0.10) << result.text;
    EXPECT_TRUE(degrees == 0 || degrees == -1) << degrees;
    EXPECT_EQ(written, "");
  }
}

TEST(OcrEngine, ReadsVerticalWriting) {
  const std::vector<std::string> columns = {"縦書きの文章です", "右から左へ読む"};
  OcrRequest request;
  request.layout = kLayoutVerticalColumns;
  OcrResult result;
  ASSERT_TRUE(ThreadOcrEngine().Recognize(ocr_testing::VerticalPage(columns), request, result));
  EXPECT_LT(CharacterErrorRate(Joined(columns), result.text), 0.15) << result.text;
}

TEST(OcrEngine, ReadsEnglishWithSpacesKept) {
  OcrRequest request;
  request.language = kOcrEnglish;
  OcrResult result;
  ASSERT_TRUE(ThreadOcrEngine().Recognize(
      ocr_testing::HorizontalPage({"The quick brown fox", "jumps over 12 dogs"}), request, result));
  EXPECT_NE(result.text.find("quick brown"), std::string::npos) << result.text;
  EXPECT_NE(result.text.find("\r\n"), std::string::npos);
}

TEST(OcrEngine, AreasAndWhitelistLimitWhatIsRead) {
  const auto page = ocr_testing::HorizontalPage({"第一行目の文字", "電話 5678 234"}, 1200, 300);
  OcrRequest onlySecond;
  onlySecond.areas.push_back({0, 140, 1200, 300});
  OcrResult second;
  ASSERT_TRUE(ThreadOcrEngine().Recognize(page, onlySecond, second));
  EXPECT_EQ(second.text.find("第一"), std::string::npos) << second.text;
  EXPECT_NE(second.text.find("5678"), std::string::npos) << second.text;

  OcrRequest digits = onlySecond;
  digits.whitelist = "0123456789";
  OcrResult onlyDigits;
  ASSERT_TRUE(ThreadOcrEngine().Recognize(page, digits, onlyDigits));
  for (char c : onlyDigits.text)
    EXPECT_TRUE((c >= '0' && c <= '9') || c == ' ' || c == '\r' || c == '\n') << onlyDigits.text;
  EXPECT_NE(onlyDigits.text.find("5678"), std::string::npos) << onlyDigits.text;
}

TEST(OcrEngine, LayoutGivesLinesOfWordsWhereTheirInkLies) {
  // Two lines of 50-pixel type from y 60 and y 150 (see HorizontalPage).
  const auto page = ocr_testing::HorizontalPage({"ABC 123 xyz", "second line"}, 1000, 300);
  OcrRequest request;
  request.language = kOcrEnglish;
  request.wantLayout = true;
  OcrResult result;
  ASSERT_TRUE(ThreadOcrEngine().Recognize(page, request, result));
  ASSERT_EQ(result.lines.size(), 2u) << result.text;
  const OcrLine& first = result.lines[0];
  ASSERT_EQ(first.words.size(), 3u);
  EXPECT_EQ(first.words[0].text, "ABC");
  EXPECT_EQ(first.words[2].text, "xyz");
  int right = 0;
  for (const OcrWord& word : first.words) {
    EXPECT_GT(word.rect.left, right) << word.text;  // left to right, apart
    right = word.rect.right;
    EXPECT_GE(word.rect.top, first.rect.top);
    EXPECT_LE(word.rect.bottom, first.rect.bottom);
  }
  EXPECT_GE(first.rect.top, 50);
  EXPECT_LE(first.rect.bottom, 140);
  EXPECT_GT(first.baseline, first.rect.top);
  EXPECT_LE(first.baseline, first.rect.bottom);
  EXPECT_GE(result.lines[1].rect.top, first.rect.bottom);
}

TEST(OcrEngine, TellsHowThePageIsTurned) {
  const std::vector<std::string> lines = {"This page is printed upside down by the",
                                          "scanner so that it must be turned before",
                                          "the text on it can be read at all. 2026"};
  const auto upright = ocr_testing::HorizontalPage(lines, 1700, 500);
  EXPECT_EQ(ThreadOcrEngine().DetectOrientation(upright), 0);
  struct Case {
    int clockwiseHundredths;
    int expected;
  } cases[] = {{18000, 180}, {9000, 90}, {27000, 270}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    auto turned = upright;
    ASSERT_EQ(platform::imaging::Rotate(turned, c.clockwiseHundredths, 1, 0xFFFFFF), 0);
    EXPECT_EQ(ThreadOcrEngine().DetectOrientation(turned), c.expected);
  }
  // A picture without text (blocks of colour, as a camera's picture may be)
  // has no turn to tell, whichever way it lies.
  platform::imaging::CImage blocks;
  ASSERT_EQ(platform::imaging::CImage::Create(4000, 3000, 24, blocks), 0);
  {
    platform::imaging::CImageCanvas canvas(blocks);
    canvas.FillRect({0, 0, 4000, 3000}, 0xC88C5A);
    for (int y = 0; y < 3000; y += 50) {
      for (int x = (y * 13 + 21) % 70; x < 4000; x += 70 + (x + y + 3) % 45) {
        const platform::imaging::Colour colour =
            ((x * 7 + 3) % 256) | (((y * 3) % 256) << 8) | (((x + y) % 256) << 16);
        canvas.FillRect({x, y, x + 30 + (x * 3 + y) % 35, y + 20 + (x + 3) % 25}, colour);
      }
    }
  }
  for (int turn : {0, 9000, 18000, 27000}) {
    SCOPED_TRACE(turn);
    auto turned = blocks;
    if (turn != 0) {
      ASSERT_EQ(platform::imaging::Rotate(turned, turn, 1, 0xFFFFFF), 0);
    }
    // Read as the camera's JPEG file, whose noise the library takes for ink.
    std::vector<std::uint8_t> jpeg;
    ASSERT_EQ(platform::imaging::SaveMemory(turned, platform::imaging::kFormatJpeg, 24, 85, jpeg),
              0);
    platform::imaging::CImage photo;
    ASSERT_EQ(platform::imaging::LoadMemory(jpeg.data(), jpeg.size(), 0, 1, photo), 0);
    EXPECT_EQ(ThreadOcrEngine().DetectOrientation(photo), -1);
  }
}

// A camera's picture of a page (12 million pixels, no stated resolution) is
// checked at half its size, decoded so from its JPEG: its turn is still told.
TEST(OcrEngine, TellsHowACameraPictureIsTurned) {
  const std::vector<std::string> lines = {
      "This page was photographed with a camera held", "on its side, so that the picture must be",
      "turned before the text on it can be read at",   "all. The check reads it at half its size.",
      "Invoice 2026 for the delivery of the goods",    "listed below, payable within thirty days."};
  const auto upright = ocr_testing::HorizontalPage(lines, 4000, 3000, 24);
  for (int turn : {0, 90, 180, 270}) {
    SCOPED_TRACE(turn);
    auto turned = upright;
    if (turn != 0) {
      ASSERT_EQ(platform::imaging::Rotate(turned, turn * 100, 1, 0xFFFFFF), 0);
    }
    turned.SetResolution(72, 72);
    std::vector<std::uint8_t> jpeg;
    ASSERT_EQ(platform::imaging::SaveMemory(turned, platform::imaging::kFormatJpeg, 24, 85, jpeg),
              0);
    platform::imaging::CImage photo;
    ASSERT_EQ(platform::imaging::LoadMemory(jpeg.data(), jpeg.size(), 0, 1, photo), 0);
    ASSERT_EQ(OrientationReduction(photo.Width(), photo.Height(), photo.XResolution()), 2);
    EXPECT_EQ(ThreadOcrEngine().DetectOrientation(photo), turn);
  }
  // A scanned page that states its resolution, and a smaller picture, are
  // checked at the size recognition reads them.
  EXPECT_EQ(OrientationReduction(4000, 3000, 300), 1);
  EXPECT_EQ(OrientationReduction(2480, 3508, 0), 1);
}

TEST(OcrEngine, LoadsLanguageDataOnceForManyPages) {
  COcrEngine engine;
  const auto page = ocr_testing::HorizontalPage({"同じ設定で何頁も読む"}, 900, 200);
  for (int i = 0; i < 3; ++i) {
    OcrResult result;
    ASSERT_TRUE(engine.Recognize(page, OcrRequest{}, result));
  }
  EXPECT_EQ(engine.LoadCount(), 1);
}

// The text the recognition library's own command reads from a file, as CP932.
std::string CommandText(const std::string& file) {
  std::string out;
  if (FILE* pipe = popen(
          ("OMP_THREAD_LIMIT=1 tesseract '" + file + "' - -l jpn 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return platform::text::ToCp932Lossy(out);
}

// A PNG file without its resolution, as many programs write them.
void DropPngResolution(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string out = png.substr(0, 8);
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const auto* p = reinterpret_cast<const unsigned char*>(png.data() + at);
    const std::size_t length = (std::size_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    if (png.compare(at + 4, 4, "pHYs") != 0) out += png.substr(at, length + 12);
    at += length + 12;
  }
  std::ofstream(file, std::ios::binary | std::ios::trunc) << out;
}

// Pages as files reach the program: read back from the file, recognised at
// the resolution the file states, they read no worse than with the library's
// own command on the same file and the same language data.
TEST(OcrEngine, FilesReadAtLeastAsWellAsWithTheLibrarysCommand) {
  QUILLARY_SKIP_WITHOUT_TOOL("tesseract", "tesseract-ocr");
  quillary::testing::CTempFolder folder;
  const auto invoice = [](platform::imaging::Colour title, int bits) {
    return ocr_testing::SizedPage({{"御請求書", 200, true, title},
                                   {"株式会社山田商事　御中", 60, false, title},
                                   {"下記の通りご請求申し上げます。", 50},
                                   {"合計金額　１２３，４５６円（税込）", 50}},
                                  2480, 1200, bits);
  };
  const std::string expected =
      "御請求書株式会社山田商事御中下記の通りご請求申し上げます。合計金額１２３，４５６円（税込）";
  struct Case {
    const char* name;
    platform::imaging::CImage page;
    bool statesResolution;
  };
  std::vector<Case> cases;
  // A coloured title: the library's threshold sees each colour channel.
  cases.push_back({"light blue title", invoice(0xE69664, 24), true});
  cases.push_back({"orange title", invoice(0x2090F0, 24), true});
  // A file that does not state its resolution: the loader reports 96 dpi.
  cases.push_back({"no resolution", invoice(0, 8), false});
  // A 600-dpi scan is read at 300.
  platform::imaging::CImage fine = invoice(0, 24);
  platform::imaging::Resize(fine, fine.Width() * 2, fine.Height() * 2, 2);
  platform::imaging::ToBinary(fine);
  fine.SetResolution(600, 600);
  cases.push_back({"600 dpi black and white", fine, true});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = folder.Posix("page.png");
    ASSERT_EQ(platform::imaging::SaveFile(file, c.page, platform::imaging::kFormatPng,
                                          c.page.Bits(), 0, 0),
              0);
    if (!c.statesResolution) DropPngResolution(file);
    platform::imaging::CImage read;
    ASSERT_EQ(platform::imaging::LoadFile(file, 0, 1, read), 0);
    OcrResult result;
    ASSERT_TRUE(ThreadOcrEngine().Recognize(read, OcrRequest{}, result));
    const std::string command = CommandText(file);
    const double ours = CharacterErrorRate(expected, result.text);
    EXPECT_LE(ours, CharacterErrorRate(expected, command) + 1e-9)
        << platform::text::ToUtf8Lossy(result.text) << "---\n"
        << platform::text::ToUtf8Lossy(command);
    EXPECT_LT(ours, 0.05) << platform::text::ToUtf8Lossy(result.text);
  }
}

// An invoice's title in large bold type above a body of smaller type: the
// title's thick strokes are no rules, and the title is read, before the body
// and where its ink lies, while the body reads as well as ever.
TEST(OcrEngine, ReadsALargeBoldTitleAboveTheBody) {
  const char* gothic = "ＭＳ ゴシック";
  const std::vector<ocr_testing::SizedLine> lines = {
      {"御請求書", 120, true, 0, gothic, 800},
      {"株式会社サンプル　御中", 40, false, 0, gothic, 200},
      {"品名　コーヒー豆　数量　２　金額　１，２００円", 40, false, 0, gothic, 200},
      {"合計金額　２，４００円", 40, false, 0, gothic, 200}};
  const std::string body =
      "株式会社サンプル御中品名コーヒー豆数量２金額１，２００円合計金額２，４００円";
  for (int bits : {8, 1}) {
    SCOPED_TRACE(bits);
    const auto page = ocr_testing::SizedPage(lines, 2480, 1000, bits);
    OcrRequest request;
    request.wantLayout = true;
    OcrResult result;
    ASSERT_TRUE(ThreadOcrEngine().Recognize(page, request, result));
    const std::string text = platform::text::ToUtf8Lossy(result.text);
    const std::size_t title = result.text.find("御請求書");
    ASSERT_NE(title, std::string::npos) << text;
    EXPECT_LT(title, result.text.find("株式会社")) << text;
    EXPECT_LT(CharacterErrorRate(body, result.text.substr(title + 8)), 0.05) << text;
    ASSERT_FALSE(result.lines.empty());
    const OcrLine& first = result.lines.front();
    ASSERT_FALSE(first.words.empty());
    EXPECT_NE(first.words.front().text.find("御"), std::string::npos) << text;
    // Drawn from x 800, y 60, 120 pixels high.
    EXPECT_NEAR(first.rect.left, 800, 40);
    EXPECT_GT(first.rect.top, 40);
    EXPECT_LT(first.rect.bottom, 230);
  }
}

TEST(OcrEngine, PagesAreReducedToTheResolutionRecognitionNeedsOrRefused) {
  const struct {
    std::int64_t width, height;
    int resolution, reduction;
  } cases[] = {
      {2480, 3508, 300, 1}, {4960, 7016, 600, 2}, {4960, 7016, 599, 1},   {9920, 14032, 1200, 4},
      {2480, 3508, 96, 1},  {6000, 6000, 0, 1},   {46000, 46000, 300, 0}, {46000, 46000, 2400, 8},
      {40000, 100, 300, 0}, {6400, 6400, 300, 0}, {0, 100, 300, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RecognitionReduction(c.width, c.height, c.resolution), c.reduction)
        << c.width << "x" << c.height << " at " << c.resolution;

  // A page too large is refused as such, before any of it is converted.
  platform::imaging::CImage wide;
  ASSERT_EQ(platform::imaging::CImage::Create(33000, 64, 1, wide), 0);
  OcrResult result;
  EXPECT_FALSE(ThreadOcrEngine().Recognize(wide, OcrRequest{}, result));
  EXPECT_TRUE(result.tooLarge);
  EXPECT_EQ(ThreadOcrEngine().DetectOrientation(wide), -1);
}

// A reduced page keeps its layout in the pixels of the page as given.
TEST(OcrEngine, ReducedPageGivesItsLayoutInTheGivenPixels) {
  platform::imaging::CImage page = ocr_testing::HorizontalPage({"ABC 123 xyz"}, 1000, 200, 24);
  platform::imaging::Resize(page, 3000, 600, 2);
  page.SetResolution(900, 900);
  OcrRequest request;
  request.language = kOcrEnglish;
  request.wantLayout = true;
  OcrResult result;
  ASSERT_TRUE(ThreadOcrEngine().Recognize(page, request, result));
  ASSERT_EQ(result.lines.size(), 1u) << result.text;
  ASSERT_EQ(result.lines[0].words.size(), 3u) << result.text;
  // Drawn from x 100 and y 60 at 300 dpi: three times that here.
  EXPECT_NEAR(result.lines[0].words[0].rect.left, 300, 30);
  EXPECT_GT(result.lines[0].rect.top, 150);
  EXPECT_LT(result.lines[0].rect.bottom, 450);
}

TEST(OcrEngine, EmptyImageIsRefused) {
  OcrResult result;
  result.text = "old";
  EXPECT_FALSE(ThreadOcrEngine().Recognize(platform::imaging::CImage(), OcrRequest{}, result));
  EXPECT_TRUE(result.text.empty());
  EXPECT_EQ(ThreadOcrEngine().DetectOrientation(platform::imaging::CImage()), -1);
}

}  // namespace

namespace {
TEST(OcrEngine, RecognisesAfterOrientation) {
  const auto page = ocr_testing::HorizontalPage({"請求書を受け取りました"}, 1200, 0, 1);
  OcrResult before;
  ASSERT_TRUE(ThreadOcrEngine().Recognize(page, OcrRequest{}, before));
  EXPECT_LT(ocr_testing::CharacterErrorRate("請求書を受け取りました", before.text), 0.1)
      << before.text;
  // One short line is too little to tell the turn by; what matters is that
  // asking does not spoil the recognition that follows.
  ThreadOcrEngine().DetectOrientation(page);
  OcrResult result;
  ASSERT_TRUE(ThreadOcrEngine().Recognize(page, OcrRequest{}, result));
  EXPECT_LT(ocr_testing::CharacterErrorRate("請求書を受け取りました", result.text), 0.1)
      << result.text;
}
}  // namespace
