#include "common/sjis_text.h"

#include <cstring>

#include "common/sjis_scan.h"
#include "platform/text/collate.h"

using common::CharLengthAt;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsBlank(char c) { return c == ' '; }

bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

template <typename Change>
std::string ChangeAsciiCase(std::string_view text, Change change) {
  std::string out(text);
  for (size_t i = 0; i < out.size();) {
    size_t n = CharLengthAt(out, i);
    if (n == 1) out[i] = change(out[i]);
    i += n;
  }
  return out;
}

// The locale comparison the name order uses: -1, 0 or 1, and 0 also when
// the texts cannot be compared.
int CompareLocale(std::string_view a, std::string_view b) {
  int r = CompareString(LOCALE_USER_DEFAULT, NORM_IGNOREWIDTH | NORM_IGNORECASE, a.data(),
                        static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()));
  return r == 0 ? 0 : r - 2;
}

// The next run of `text` from `pos`: a maximal sequence of digits, or of
// other characters (double-byte characters whole). A lead byte that ends
// the text is dropped. Empty at the end.
std::string_view NextRun(std::string_view text, size_t& pos) {
  size_t start = pos;
  if (pos >= text.size()) return {};
  const bool digits = IsDigit(text[pos]);
  while (pos < text.size()) {
    const char c = text[pos];
    if (IsDigit(c) != digits) break;
    if (platform::text::IsLeadByte(static_cast<unsigned char>(c))) {
      if (pos + 1 >= text.size()) {
        std::string_view run = text.substr(start, pos - start);
        pos = text.size();
        return run;
      }
      pos += 2;
    } else {
      pos += 1;
    }
  }
  return text.substr(start, pos - start);
}

int CompareBytes(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  int r = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (r != 0) return r < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Reads a quoted item whose opening quote is at `pos`; on success `pos` is
// just after the closing quote. False for a missing closing quote or a lead
// byte that ends the text inside the quotes.
bool ReadQuoted(std::string_view text, size_t& pos, std::string& item) {
  size_t i = pos + 1;
  while (i < text.size() && text[i] != '"') {
    if (platform::text::IsLeadByte(static_cast<unsigned char>(text[i]))) {
      if (i + 1 >= text.size()) return false;
      i += 2;
    } else {
      i += 1;
    }
  }
  if (i >= text.size()) return false;
  item.assign(text.substr(pos + 1, i - pos - 1));
  pos = i + 1;
  return true;
}

// Reads a quoted argument of a command line whose opening quote is at
// `pos`, by the rule the system's programs write such lines with: inside
// the quotes, backslashes that come before a double quote are halved, and
// an odd one out makes that quote part of the argument instead of its end
// ("a\"b" is a"b, "dir\\" is dir\); other backslashes are themselves.
// A Windows path never holds a double quote, so a quoted path reads as it
// always has, unless it ends in a backslash, which its writer doubles. On success
// `pos` is just after the closing quote; false for a missing closing quote
// or a lead byte that ends the text inside the quotes.
bool ReadQuotedArgument(std::string_view text, size_t& pos, std::string& item) {
  item.clear();
  size_t i = pos + 1;
  while (i < text.size()) {
    size_t backslashes = 0;
    while (i < text.size() && text[i] == '\\') {
      ++backslashes;
      ++i;
    }
    if (i < text.size() && text[i] == '"') {
      item.append(backslashes / 2, '\\');
      if (backslashes % 2 == 0) {
        pos = i + 1;
        return true;
      }
      item += '"';
      ++i;
      continue;
    }
    item.append(backslashes, '\\');
    if (i >= text.size()) break;
    if (platform::text::IsLeadByte(static_cast<unsigned char>(text[i]))) {
      if (i + 1 >= text.size()) return false;
      item.append(text.substr(i, 2));
      i += 2;
    } else {
      item += text[i++];
    }
  }
  return false;
}

void SkipBlanks(std::string_view text, size_t& pos) {
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
}

// Reads an unquoted item up to `separator` (consumed) or the end.
std::string_view ReadUntil(std::string_view text, size_t& pos, char separator) {
  size_t i = pos;
  while (i < text.size() && text[i] != separator) i += CharLengthAt(text, i);
  std::string_view item = text.substr(pos, i - pos);
  pos = i < text.size() ? i + 1 : i;
  return item;
}

// The checks every item passes before it is kept: 0 when it may be
// appended (or dropped when empty), else the error code.
int KeepItem(std::string item, int flags, std::vector<std::string>* items) {
  if ((flags & SPLIT_NO_BLANK_IN_ITEM) != 0 && item.find(' ') != std::string::npos) return 5;
  if (item.empty()) return 0;
  // Trail bytes are 0x40 and above, so a 0x22 byte is always a quote.
  if (item.find('"') != std::string::npos) return 3;
  if (items != nullptr) items->push_back(std::move(item));
  return 0;
}

}  // namespace

std::string MakeUpperSjis(std::string_view text) {
  return ChangeAsciiCase(text, [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; });
}

std::string MakeLowerSjis(std::string_view text) {
  return ChangeAsciiCase(text, [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
}

std::string GetLastCharSjis(std::string_view text) {
  size_t last = 0;
  for (size_t i = 0; i < text.size(); i += CharLengthAt(text, i)) last = i;
  return std::string(text.substr(last));
}

int CompareDigitRuns(std::string_view a, std::string_view b) {
  auto significantDigits = [](std::string_view s) {
    size_t i = 0;
    while (i < s.size() && s[i] == '0') ++i;
    size_t n = 0;
    while (i + n < s.size() && IsDigit(s[i + n])) ++n;
    return n;
  };
  const size_t na = significantDigits(a);
  const size_t nb = significantDigits(b);
  if (na != nb) return na < nb ? -1 : 1;
  return CompareLocale(a, b);
}

int CompareNamesNatural(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return 0;
  size_t pa = 0, pb = 0;
  for (;;) {
    std::string_view ra = NextRun(a, pa);
    std::string_view rb = NextRun(b, pb);
    if (ra.empty() && rb.empty()) break;
    if (ra.empty()) return -1;
    if (rb.empty()) return 1;
    const int r =
        IsDigit(ra[0]) && IsDigit(rb[0]) ? CompareDigitRuns(ra, rb) : CompareLocale(ra, rb);
    if (r != 0) return r;
  }
  const int r = CompareLocale(a, b);
  if (r != 0) return r;
  return CompareBytes(a, b);
}

int SplitQuotedList(std::string_view text, char separator, std::vector<std::string>* items,
                    int flags) {
  if (separator == 0) separator = ',';
  size_t pos = 0;
  while (pos < text.size()) {
    SkipBlanks(text, pos);
    if (pos >= text.size()) break;
    std::string item;
    if (text[pos] == '"') {
      if (!ReadQuoted(text, pos, item)) return 3;
      SkipBlanks(text, pos);
      if (pos < text.size()) {
        if (text[pos] != separator) return 3;
        ++pos;
      }
    } else {
      item.assign(ReadUntil(text, pos, separator));
      while (!item.empty() && IsWhiteSpace(item.back())) item.pop_back();
    }
    if (int r = KeepItem(std::move(item), flags, items); r != 0) return r;
  }
  return 0;
}

int SplitCommandLine(std::string_view text, std::vector<std::string>* items) {
  size_t pos = 0;
  while (pos < text.size()) {
    SkipBlanks(text, pos);
    if (pos >= text.size()) break;
    std::string item;
    if (text[pos] == '"') {
      if (!ReadQuotedArgument(text, pos, item)) return 3;
      // A double quote inside it was written as one on purpose.
      if (!item.empty() && items != nullptr) items->push_back(std::move(item));
      continue;
    }
    item.assign(ReadUntil(text, pos, ' '));
    if (int r = KeepItem(std::move(item), 0, items); r != 0) return r;
  }
  return 0;
}

std::string TrimSjisBlanks(std::string_view text, std::string_view blanks) {
  size_t first = std::string_view::npos, end = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t width = CharLengthAt(text, i);
    const bool blank = width == 2 ? text.compare(i, 2, "\x81\x40") == 0
                                  : blanks.find(text[i]) != std::string_view::npos;
    if (!blank) {
      if (first == std::string_view::npos) first = i;
      end = i + width;
    }
    i += width;
  }
  return first == std::string_view::npos ? std::string()
                                         : std::string(text.substr(first, end - first));
}
