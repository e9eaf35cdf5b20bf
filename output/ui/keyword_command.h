// The data pane's keyword search: keywords extracted from the selected
// documents' texts offered in the keyword dialog; the kept ones start the
// search command with the sheet's words filled in.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ThumbItem;

struct KeywordSearchHost {
  int engine = 0;  // the web search engine preference
  // Stores the words as the frame's pending search text and posts the
  // search command.
  std::function<void(const std::string& words)> startSearch;
  std::function<void()> processImportQueue;
  std::function<std::string()> caption;  // unset: "キーワード検索"
};

// False when the analysis cannot be started (its dictionary is missing).
bool RunKeywordSearch(const std::vector<const ThumbItem*>& selected, const KeywordSearchHost& host);

// The kept keywords as the search sheet takes them: blanks become commas.
std::string KeywordsToSearchWords(std::string text);
