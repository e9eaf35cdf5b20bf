/*
 * Walks two UTF-8 strings in step, folds each pair of characters and lets the first difference
 * decide. SQLite reaches the same comparison through a callback registered per connection, so C++
 * code and SQL order text alike.
 */
#include "platform/db/collation.h"

#include <sqlite3.h>

#include <cstdint>

#include "platform/db/sql_translate.h"

namespace platform::db {
namespace {

// Decodes the character at s[i] and advances i. A byte that does not start a
// well-formed sequence stands for itself above the Unicode range, so broken
// text still sorts consistently.
uint32_t Decode(const unsigned char* s, size_t n, size_t& i) {
  unsigned char c = s[i];
  size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  // A sequence cut off by the end of the text is broken too: a final 0xE3 yields 0x1100E3.
  if (len == 0 || i + len > n) {
    ++i;
    return 0x110000u + c;
  }
  uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
  for (size_t k = 1; k < len; ++k) {
    unsigned char cc = s[i + k];
    if ((cc & 0xC0) != 0x80) {
      // Only the lead byte is consumed; the bytes after it are decoded afresh.
      ++i;
      return 0x110000u + c;
    }
    cp = (cp << 6) | (cc & 0x3Fu);
  }
  i += len;
  return cp;
}

uint32_t Fold(uint32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + ('a' - 'A');
  // U+FF21 becomes U+FF41, which still differs from ASCII 'a'.
  if (cp >= 0xFF21 && cp <= 0xFF3A) return cp + (0xFF41 - 0xFF21);  // full-width A-Z
  return cp;
}

int Compare(void*, int n1, const void* p1, int n2, const void* p2) {
  return CompareCaseFolded(std::string_view(static_cast<const char*>(p1), n1),
                           std::string_view(static_cast<const char*>(p2), n2));
}

}  // namespace

int CompareCaseFolded(std::string_view a, std::string_view b) {
  auto* s1 = reinterpret_cast<const unsigned char*>(a.data());
  auto* s2 = reinterpret_cast<const unsigned char*>(b.data());
  size_t i = 0, j = 0;
  const size_t n1 = a.size(), n2 = b.size();
  while (i < n1 && j < n2) {
    uint32_t c1 = s1[i], c2 = s2[j];
    // Two ASCII bytes need no decoding; otherwise both sides go through Decode, which advances the
    // indexes itself.
    if (c1 < 0x80 && c2 < 0x80) {
      ++i;
      ++j;
    } else {
      c1 = Decode(s1, n1, i);
      c2 = Decode(s2, n2, j);
    }
    c1 = Fold(c1);
    c2 = Fold(c2);
    if (c1 != c2) return c1 < c2 ? -1 : 1;
  }
  // With every pair equal, the text with characters left sorts later: "ABC" follows "ab".
  if (i < n1) return 1;
  if (j < n2) return -1;
  return 0;
}

int RegisterCaseFoldCollation(sqlite3* db) {
  return sqlite3_create_collation_v2(db, kCaseFoldCollation, SQLITE_UTF8, nullptr, Compare,
                                     nullptr);
}

}  // namespace platform::db
