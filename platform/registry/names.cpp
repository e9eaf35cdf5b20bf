#include "platform/registry/names.h"

#include "platform/text/cp932.h"

namespace platform::registry {
namespace {

// Decodes one UTF-8 sequence (the input is known to be valid).
char32_t DecodeUtf8(std::string_view s, size_t& i) {
  auto c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  char32_t cp = c & (0x3F >> extra);
  while (extra-- > 0 && i < s.size()) cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  return cp;
}

void EncodeUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Upper case of the letters that CP932 can hold.
char32_t ToUpper(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 0x20;
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;  // full-width Latin
  if (c == 0x03C2) return 0x03A3;                   // final sigma
  if (c >= 0x03B1 && c <= 0x03C9) return c - 0x20;  // Greek
  if (c >= 0x0430 && c <= 0x044F) return c - 0x20;  // Cyrillic
  if (c >= 0x0450 && c <= 0x045F) return c - 0x50;  // Cyrillic with marks (ё)
  if (c >= 0x2170 && c <= 0x217F) return c - 0x10;  // small Roman numerals
  return c;
}

}  // namespace

std::string FoldName(std::string_view cp932) {
  std::string utf8;
  if (text::Cp932ToUtf8(cp932, utf8) != text::ConvResult::Ok) {
    // Not CP932: compare bytes, with ASCII letters at character starts folded.
    // The marker byte never occurs in UTF-8, so such keys never meet the
    // keys of valid names.
    std::string key = "\xFF";
    for (size_t i = 0; i < cp932.size();) {
      size_t n = CharLength(cp932, i);
      char c = cp932[i];
      key += (n == 1 && c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
      if (n == 2) key += cp932[i + 1];
      i += n;
    }
    return key;
  }
  std::string key;
  key.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) EncodeUtf8(ToUpper(DecodeUtf8(utf8, i)), key);
  return key;
}

std::vector<std::string> SplitKeyPath(std::string_view cp932) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= cp932.size();) {
    if (i == cp932.size() || cp932[i] == '\\') {
      if (i > start) parts.emplace_back(cp932.substr(start, i - start));
      start = ++i;
      continue;
    }
    i += CharLength(cp932, i);
  }
  return parts;
}

size_t FindChar(std::string_view s, char c, size_t from) {
  for (size_t i = from; i < s.size(); i += CharLength(s, i)) {
    if (s[i] == c) return i;
  }
  return std::string_view::npos;
}

size_t FindLastChar(std::string_view s, char c) {
  size_t found = std::string_view::npos;
  for (size_t i = 0; i < s.size(); i += CharLength(s, i)) {
    if (s[i] == c) found = i;
  }
  return found;
}

}  // namespace platform::registry
