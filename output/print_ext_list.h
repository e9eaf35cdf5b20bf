// The extension lists of the print preferences: stored as "*.txt|*.doc|",
// shown and edited as "*.txt, *.doc".
#pragma once

#include <string>

// The stored list as the edit shows it: entries joined with ", ", an entry
// holding a comma within double quotes.
std::string FormatExtensionListForEdit(const std::string& stored);

enum class ExtensionListCheck {
  Ok,       // `stored` holds the new list
  Empty,    // "対象ファイルの拡張子が入力されていません。"
  Invalid,  // "対象ファイルの拡張子が不正です。"
};

// Reads the edit's text: entries separated by commas (double quotes keep a
// comma inside an entry), each given "*." or "*" in front when it lacks
// them; "*." alone, and an entry with "*", "." or "|" after its first two
// characters, are refused.
ExtensionListCheck ParseExtensionListEdit(const std::string& edit, std::string& stored);
