// Pages of Japanese text for the benchmarks that recognise them: 24 lines of
// everyday business sentences per A4 page, drawn at 300 dpi in 12-point type,
// with the text drawn for checking what was recognised.
#pragma once

#include <string>
#include <vector>

#include "platform/imaging/image.h"
#include "tests/platform/ocr/ocr_test_pages.h"

namespace bench {

inline const char* const kJapaneseSentences[] = {
    "本日は晴天なり。会議は午後三時から始まります。",
    "請求書の金額を確認のうえ、期日までにお支払いください。",
    "東京都千代田区の事務所へ書類を送付しました。",
    "新しい文書管理の仕組みについて説明いたします。",
    "契約の内容に変更がある場合は、事前にご連絡ください。",
    "営業部の担当者が見積書を作成しております。",
    "来月の予定表を添付いたしますので、ご確認ください。",
    "資料は第二会議室の棚に保管されています。",
};

// The lines (CP932) of page `index`. The sentences repeat every eight pages;
// `numbered` ends each page with its number, so that no two pages are the
// same picture (a PDF tool may store identical pictures once).
inline std::vector<std::string> JapanesePageLines(int index, bool numbered = false) {
  std::vector<std::string> lines;
  for (int i = 0; i < 24; ++i) lines.push_back(kJapaneseSentences[(index + i) % 8]);
  if (numbered) lines.push_back("第" + std::to_string(index + 1) + "頁");
  return lines;
}

inline std::string JoinedLines(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& line : lines) all += line;
  return all;
}

// Page `index` as an A4 image of 2480 x 3508 pixels at 300 dpi, 8-bit grey
// or (`bits` 1) black and white.
inline platform::imaging::CImage JapanesePage(int index, int bits = 8, bool numbered = false) {
  return ocr_testing::HorizontalPage(JapanesePageLines(index, numbered), 2480, 3508, bits);
}

}  // namespace bench
