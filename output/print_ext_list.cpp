/*
 * Converts an extension list between its stored form, where '|' separates the entries, and the
 * comma-separated text of an edit field. Parsing completes and checks the entries before it
 * assigns the result, so a refused list leaves the caller's stored value unchanged.
 */
#include "output/print_ext_list.h"

#include <vector>

#include "common/sjis_scan.h"
#include "common/sjis_text.h"

std::string FormatExtensionListForEdit(const std::string& stored) {
  std::vector<std::string> entries;
  SplitQuotedList(stored, '|', &entries, 0);
  std::string text;
  for (const std::string& entry : entries) {
    if (!text.empty()) text += ", ";
    text += common::FindSjis(entry, ',') != std::string::npos ? "\"" + entry + "\"" : entry;
  }
  return text;
}

ExtensionListCheck ParseExtensionListEdit(const std::string& edit, std::string& stored) {
  std::size_t first = edit.find_first_not_of(" \t");
  if (first == std::string::npos) return ExtensionListCheck::Empty;
  const std::size_t last = edit.find_last_not_of(" \t");
  const std::string text = edit.substr(first, last - first + 1);
  std::vector<std::string> entries;
  if (SplitQuotedList(text, ',', &entries, 0) != 0) return ExtensionListCheck::Invalid;
  if (entries.empty()) return ExtensionListCheck::Empty;
  std::string list;
  for (std::string entry : entries) {
    // Both "txt" and ".txt" become "*.txt", while "tar.gz" becomes "*.tar.gz" and is refused below
    // for its second dot. An empty entry turns into "*.", which the next check catches.
    if (entry.compare(0, 2, "*.") != 0) entry = (entry[0] == '.' ? "*" : "*.") + entry;
    if (entry == "*.") return ExtensionListCheck::Invalid;
    const std::string_view rest = std::string_view(entry).substr(2);
    for (char c : {'*', '.', '|'}) {
      if (common::FindSjis(rest, c) != std::string_view::npos) return ExtensionListCheck::Invalid;
    }
    list += entry + "|";
  }
  stored = list;
  return ExtensionListCheck::Ok;
}
