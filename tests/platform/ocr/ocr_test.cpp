#include "platform/ocr/ocr.h"

#include <gtest/gtest.h>

#include "platform/imaging/process.h"
#include "tests/platform/ocr/ocr_test_pages.h"
#include "tests/support/cp932_testing.h"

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

TEST(OcrEngine, CharacterBoxesLieOnTheLine) {
  const auto page = ocr_testing::HorizontalPage({"ABC 123"}, 800, 200);
  OcrRequest request;
  request.language = kOcrEnglish;
  request.wantBoxes = true;
  OcrResult result;
  ASSERT_TRUE(ThreadOcrEngine().Recognize(page, request, result));
  ASSERT_GE(result.boxes.size(), 6u) << result.text;
  EXPECT_EQ(result.boxes.front().text, "A");
  for (const auto& box : result.boxes) {
    EXPECT_GE(box.rect.top, 40);
    EXPECT_LE(box.rect.bottom, 160);
    EXPECT_LT(box.rect.left, box.rect.right);
  }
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
