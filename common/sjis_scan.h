// Byte searches that step over double-byte characters, so a trail byte such
// as the 0x5C of "表" is never taken for a backslash. Every split of a path
// or name into folder and file, and every test for a trailing "\", goes
// through these.
#pragma once

#include <string>
#include <string_view>

#include "platform/text/cp932.h"

namespace common {

// The length of the character at `pos` (2 for a lead byte followed by a
// byte, else 1).
inline size_t CharLengthAt(std::string_view text, size_t pos) {
  return platform::text::IsLeadByte(static_cast<unsigned char>(text[pos])) && pos + 1 < text.size()
             ? 2
             : 1;
}

// The position of the first single-byte character `c` at or after `from`,
// or npos. `from` must lie on a character boundary.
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

// The part after the last "\" (the whole path when it has none).
inline std::string FileNameOfPath(std::string_view path) {
  const size_t slash = FindLastSjis(path, '\\');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The part before the last "\" (empty when the path has none).
inline std::string FolderOfPath(std::string_view path) {
  const size_t slash = FindLastSjis(path, '\\');
  return std::string(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
}

}  // namespace common
