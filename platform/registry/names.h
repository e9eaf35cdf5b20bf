// Names as the registry and profile files compare them: CP932 strings walked
// by characters (a trail byte may be "\", "[" or "]"), matched without regard
// to letter case the way Windows matches them, and kept in their own case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

// Length in bytes of the character that starts at `i`: 2 for a lead byte with
// a byte after it, else 1.
inline size_t CharLength(std::string_view s, size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
  return lead && i + 1 < s.size() ? 2 : 1;
}

// The comparison key of a name: two names are the same when their keys are
// equal, and keys sort in the order Windows lists registry keys. Letters of
// every alphabet CP932 holds (Latin, full-width Latin, Greek, Cyrillic, Roman
// numerals) compare equal to their capitals, and the duplicate codes CP932
// has for one character compare equal to each other. A name that is not valid
// CP932 is compared by its bytes (ASCII letters folded).
std::string FoldName(std::string_view cp932);

// Splits a key path at single-byte backslashes. Empty components (a leading,
// trailing or doubled "\") are skipped.
std::vector<std::string> SplitKeyPath(std::string_view cp932);

// Position of the first single-byte `c` at a character start, or npos.
size_t FindChar(std::string_view s, char c, size_t from = 0);

// Position of the last single-byte `c` at a character start, or npos.
size_t FindLastChar(std::string_view s, char c);

}  // namespace platform::registry
