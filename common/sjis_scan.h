// Scanning helpers of the common utilities: byte searches that step over
// double-byte characters, so a trail byte such as the 0x5C of "表" is never
// taken for a backslash. Internal to this library.
#pragma once

#include <string>
#include <string_view>

#include "platform/text/cp932.h"

namespace common::detail {

// The length of the character at `pos` (2 for a lead byte followed by a
// byte, else 1).
inline size_t CharLengthAt(std::string_view text, size_t pos) {
  return platform::text::IsLeadByte(static_cast<unsigned char>(text[pos])) && pos + 1 < text.size()
             ? 2
             : 1;
}

// The position of the first single-byte character `c` at or after `from`,
// or npos.
inline size_t FindSjis(std::string_view text, char c, size_t from = 0) {
  for (size_t i = from; i < text.size(); i += CharLengthAt(text, i)) {
    if (text[i] == c) return i;
  }
  return std::string_view::npos;
}

// The position of the last single-byte character `c`, or npos.
inline size_t FindLastSjis(std::string_view text, char c) {
  size_t found = std::string_view::npos;
  for (size_t i = 0; i < text.size(); i += CharLengthAt(text, i)) {
    if (text[i] == c) found = i;
  }
  return found;
}

// Whether the last character of `text` is the single-byte `c`.
inline bool EndsWithCharSjis(std::string_view text, char c) {
  return !text.empty() && FindLastSjis(text, c) == text.size() - 1;
}

}  // namespace common::detail
