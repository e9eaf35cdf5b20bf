/*
 * Turns Markdown text into one HTML page with its style built in. RenderHtml cuts the input into
 * lines, tells from a block's first line whether it is a heading, code block, list item or
 * paragraph, and takes the lines that belong to it. Headings, items and paragraphs go through
 * Inline for code spans, then Text for Japanese runs, then Escape; code blocks enter at Text, so
 * backticks in them stay as written. Only the line index, the output and the open-list flag carry
 * over from block to block.
 */
#include "tools/readme/readme_html.h"

#include <cctype>
#include <sstream>
#include <vector>

namespace readme {
namespace {

// Works byte by byte: the bytes of a multi-byte UTF-8 character are all 0x80 or above, so they
// never match a case and pass through whole.
std::string Escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The length of the UTF-8 character at `at` when it is Japanese (kana,
// kanji, Japanese punctuation, full-width forms), else 0.
size_t JapaneseAt(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  // The length test comes first so that the two following bytes can be read. Continuation bytes
  // (10xxxxxx) fail the lead-byte test, so a caller stepping by bytes cannot match inside a
  // character.
  if (at + 2 >= text.size() || (byte(at) & 0xF0) != 0xE0) return 0;
  // For example E3 81 82 gives 0x3000 | 0x40 | 0x02 = 0x3042, a hiragana in the first range.
  const unsigned code =
      ((byte(at) & 0x0F) << 12) | ((byte(at + 1) & 0x3F) << 6) | (byte(at + 2) & 0x3F);
  const bool japanese = (code >= 0x3000 && code <= 0x30FF) || (code >= 0x3400 && code <= 0x9FFF) ||
                        (code >= 0xFF00 && code <= 0xFFEF);
  return japanese ? 3 : 0;
}

// Escapes the text and marks its Japanese as such (the page is English): a
// run of Japanese, with the spaces and signs between its characters.
std::string Text(std::string_view text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t start = at;
    while (start < text.size() && !JapaneseAt(text, start)) ++start;
    out += Escape(text.substr(at, start - at));
    if (start == text.size()) break;
    // `i` scans ahead while `end` moves only past a Japanese character, so trailing spaces and
    // signs stay outside the span and go out with the next pass. An ASCII letter or digit, or
    // another non-ASCII character, ends the run.
    size_t end = start, i = start;
    while (i < text.size()) {
      if (const size_t length = JapaneseAt(text, i)) {
        i += length;
        end = i;
      } else if (static_cast<unsigned char>(text[i]) < 0x80 && !std::isalnum(text[i])) {
        ++i;
      } else {
        break;
      }
    }
    out += "<span lang=\"ja\">" + Escape(text.substr(start, end - start)) + "</span>";
    at = end;
  }
  return out;
}

// Escapes the text and turns `...` into code spans.
std::string Inline(std::string_view text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find('`', at);
    const size_t close = open == std::string_view::npos ? open : text.find('`', open + 1);
    // Covers both no backtick and one without a partner: the rest is written as it stands, the
    // lone backtick included.
    if (close == std::string_view::npos) {
      out += Text(text.substr(at));
      break;
    }
    out += Text(text.substr(at, open - at));
    out += "<code>" + Text(text.substr(open + 1, close - open - 1)) + "</code>";
    at = close + 1;
  }
  return out;
}

// Counts spaces only; a tab counts as text.
size_t Indent(const std::string& line) {
  size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  return n;
}

bool Blank(const std::string& line) { return Indent(line) == line.size(); }

std::string Trimmed(const std::string& line) { return line.substr(Indent(line)); }

}  // namespace

std::string RenderHtml(std::string_view markdown) {
  std::vector<std::string> lines;
  {
    std::istringstream in{std::string(markdown)};
    std::string line;
    while (std::getline(in, line)) {
      // getline cuts at the line feed, so a CRLF file leaves the carriage return here.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
  }
  std::string title = "README";
  for (const std::string& line : lines) {
    if (line.rfind("# ", 0) == 0) {
      title = line.substr(2);
      break;
    }
  }
  std::string body;
  bool inList = false;
  size_t i = 0;
  // Does nothing when no list is open. Blank lines do not call it, so items parted by blank lines
  // share one list.
  const auto closeList = [&] {
    if (inList) body += "</ul>\n";
    inList = false;
  };
  while (i < lines.size()) {
    const std::string& line = lines[i];
    // Also catches the empty line, which makes line[0] below valid.
    if (Blank(line)) {
      ++i;
      continue;
    }
    if (line[0] == '#') {
      closeList();
      size_t level = 0;
      while (level < line.size() && line[level] == '#') ++level;
      const std::string text = Trimmed(line.substr(level));
      const std::string tag = "h" + std::to_string(level > 6 ? 6 : level);
      body += "<" + tag + ">" + Inline(text) + "</" + tag + ">\n";
      ++i;
      continue;
    }
    if (Indent(line) >= 4 && !inList) {
      // A code block: indented lines, blank lines inside it kept.
      std::string code;
      // `end` runs on over blank lines and is then moved back over the trailing ones. It stays
      // above `i`, whose line is not blank, so the outer loop advances.
      size_t end = i;
      while (end < lines.size() && (Blank(lines[end]) || Indent(lines[end]) >= 4)) ++end;
      while (end > i && Blank(lines[end - 1])) --end;
      for (; i < end; ++i) code += Text(lines[i].size() > 4 ? lines[i].substr(4) : "") + "\n";
      body += "<pre><code>" + code + "</code></pre>\n";
      continue;
    }
    if (line.rfind("- ", 0) == 0) {
      if (!inList) body += "<ul>\n";
      inList = true;
      std::string text = line.substr(2);
      ++i;
      // The lines are joined before Inline runs, so a code span may go on over a line end.
      while (i < lines.size() && !Blank(lines[i]) && Indent(lines[i]) >= 2)
        text += " " + Trimmed(lines[i++]);
      body += "<li>" + Inline(text) + "</li>\n";
      continue;
    }
    closeList();
    // The first line is taken without a test, so a line no other branch wanted still moves the
    // loop on.
    std::string text = Trimmed(line);
    ++i;
    while (i < lines.size() && !Blank(lines[i]) && lines[i][0] != '#' &&
           lines[i].rfind("- ", 0) != 0)
      text += " " + Trimmed(lines[i++]);
    body += "<p>" + Inline(text) + "</p>\n";
  }
  closeList();
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
         Escape(title) +
         "</title>\n<style>body{max-width:52em;margin:2em auto;padding:0 1em;"
         "font-family:sans-serif;line-height:1.6}pre{background:#f4f4f4;padding:.5em 1em}"
         "</style>\n</head>\n<body>\n" +
         body + "</body>\n</html>\n";
}

}  // namespace readme
