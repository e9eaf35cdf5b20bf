/*
 * Lower-cases and searches ASCII text, guesses the character set of an HTML text from its lines,
 * and decodes single lines of JIS, EUC, UTF-8, character-reference, quoted-printable or base64
 * text into a caller's buffer. Each converter bounds its input with InputLength, writes through a
 * COutBuffer and returns its Finish, so cutting and termination are handled in one place. JIS and
 * EUC pairs reach Shift-JIS by arithmetic in JisPairToSjis, while UTF-8 and character references
 * go through WideCharToSjis and a table built on first use. No decoding state passes from one
 * converter call to the next; only the detector remembers earlier lines.
 */
#include "docfiles/web_text.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/text/cp932.h"

namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr char kDefaultChar = '?';

// A bounded writer into a caller's zero-terminated buffer.
class COutBuffer {
 public:
  // `reserve` bytes at the end are kept out of reach of the text: capacity 8 with reserve 1 leaves
  // 7 bytes. A capacity below the reserve gives a limit of 0, which avoids an unsigned wrap and
  // makes the first write fail.
  COutBuffer(char* out, std::size_t capacity, std::size_t reserve = 1)
      : m_out(out), m_capacity(capacity), m_limit(capacity >= reserve ? capacity - reserve : 0) {}

  bool Put(char c) {
    // The first refusal is sticky. Without m_full, a single byte could still slip in after a
    // double-byte character that didn't fit, and the output would no longer be a plain prefix of
    // the full result.
    if (m_full || m_length + 1 > m_limit) {
      m_full = true;
      return false;
    }
    m_out[m_length++] = c;
    return true;
  }

  // A double-byte character is written whole or not at all.
  bool Put2(char a, char b) {
    if (m_full || m_length + 2 > m_limit) {
      m_full = true;
      return false;
    }
    m_out[m_length++] = a;
    m_out[m_length++] = b;
    return true;
  }

  // A code unit with no Shift-JIS form becomes one "?", so it still takes a place in the output.
  bool PutSjis(char16_t code) {
    char sjis[2];
    int n = WideCharToSjis(code, sjis);
    if (n == 2) return Put2(sjis[0], sjis[1]);
    return Put(n == 1 ? sjis[0] : kDefaultChar);
  }

  bool Finish() {
    // Terminates cut output as well as complete output. With capacity 0 nothing is written and the
    // result is false.
    if (m_capacity > 0) m_out[m_length < m_capacity ? m_length : m_capacity - 1] = '\0';
    return !m_full && m_capacity > 0;
  }

 private:
  char* m_out;
  std::size_t m_capacity;
  std::size_t m_limit;
  std::size_t m_length = 0;
  bool m_full = false;
};

// Length of the input: `length` bytes or up to the first zero byte.
std::size_t InputLength(const char* line, std::size_t length) {
  const void* zero = std::memchr(line, 0, length);
  return zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - line) : length;
}

bool IsJisByte(unsigned char c) { return c >= 0x21 && c <= 0x7E; }

// The JIS X 0208 row/cell pair (both 0x21-0x7E) as its Shift-JIS pair.
void JisPairToSjis(unsigned char a, unsigned char b, char& s1, char& s2) {
  // Two JIS rows share one lead byte, and an odd row takes the lower half of the trail range. Thus
  // 0x21 0x21 gives 0x81 0x40, and 0x30 0x21 gives 0x88 0x9F.
  unsigned first = ((a - 0x21u) >> 1) + 0x81u;
  // Lead bytes skip 0xA0 to 0xDF, the range of the single-byte katakana: row 0x5F comes to 0xA0
  // and moves to 0xE0.
  if (first > 0x9F) first += 0x40;
  unsigned second = b + ((a & 1) ? 0x1Fu : 0x7Du);
  // 0x7F is never a trail byte, so everything from there on moves up by one: 0x60 in an odd row
  // gives 0x7F, then 0x80.
  if (second >= 0x7F) ++second;
  s1 = static_cast<char>(first);
  s2 = static_cast<char>(second);
}

// UTF-16 code unit -> Shift-JIS bytes (lead << 8 | trail, or the single
// byte), 0 for none. Built once from the code-page layer's own table, in its
// form for text: this is page and mail text, never a name, so the yen sign
// and the overline take 0x5C and 0x7E as Windows gives them.
const std::array<std::uint16_t, 0x10000>& WideToSjisTable() {
  static std::array<std::uint16_t, 0x10000> table{};
  static std::once_flag once;
  // call_once lets several threads ask for the table at the same time; later callers wait until it
  // is filled and then only read it.
  std::call_once(once, [] {
    for (unsigned c = 1; c < 0x80; ++c) table[c] = static_cast<std::uint16_t>(c);
    std::string utf8;
    std::string sjis;
    for (unsigned c = 0x80; c < 0x10000; ++c) {
      // Surrogates are no characters by themselves, so their entries stay 0.
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      utf8.clear();
      if (c < 0x800) {
        utf8 += static_cast<char>(0xC0 | (c >> 6));
      } else {
        // Together with the shared last byte below this makes the three-byte UTF-8 form: U+3042
        // becomes E3 81 82, and its Shift-JIS bytes 82 A0 are stored as 0x82A0.
        utf8 += static_cast<char>(0xE0 | (c >> 12));
        utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      }
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
      if (platform::text::Utf8ToCp932Text(utf8, sjis) != platform::text::ConvResult::Ok) continue;
      if (sjis.size() == 1) {
        table[c] = static_cast<unsigned char>(sjis[0]);
      } else if (sjis.size() == 2) {
        table[c] = static_cast<std::uint16_t>((static_cast<unsigned char>(sjis[0]) << 8) |
                                              static_cast<unsigned char>(sjis[1]));
      }
    }
  });
  return table;
}

// Base64 alphabet values; "=" is 0, -1 marks every other byte.
constexpr std::array<signed char, 256> MakeBase64Table() {
  std::array<signed char, 256> t{};
  for (auto& v : t) v = -1;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i)
    t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  // The 0 lets padding count as a member of a group of four and add no bits. DecodeBase64Line has
  // to test for "=" itself, since "A" has the value 0 too.
  t[static_cast<unsigned char>('=')] = 0;
  return t;
}

constexpr std::array<signed char, 256> kBase64Decode = MakeBase64Table();

// Only upper-case hex digits count; any other byte, "a" to "f" included, gives -1.
int HexDigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void LowerAsciiInPlace(char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] - 'A' + 'a');
  }
}

void LowerAsciiInPlace(std::string& text) { LowerAsciiInPlace(text.data(), text.size()); }

int FindNoCase(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return -1;
  // Lower-casing works on copies and keeps their length, so the position found holds for the
  // original text too. An empty word is found at 0.
  std::string t(text);
  std::string w(word);
  LowerAsciiInPlace(t);
  LowerAsciiInPlace(w);
  std::size_t pos = t.find(w);
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

// A declaration counts only when "charset" and "<meta" or "<!--" stand on the same line. Shift-JIS
// and plain declarations are merely remembered, so feeding goes on and a later EUC, JIS or UTF-8
// declaration can still overrule them.
bool CHtmlCharsetDetector::FeedLine(std::string_view line) {
  if (m_final >= 0) return true;
  if (FindNoCase(line, "charset") >= 0 &&
      (FindNoCase(line, "<meta") >= 0 || FindNoCase(line, "<!--") >= 0)) {
    if (FindNoCase(line, "shift_jis") >= 0 || FindNoCase(line, "x-sjis") >= 0 ||
        FindNoCase(line, "x-ms-cp932") >= 0) {
      m_declared = HTML_CHARSET_SJIS;
    } else if (FindNoCase(line, "iso-646") >= 0 || FindNoCase(line, "iso-8859") >= 0 ||
               FindNoCase(line, "us-ascii") >= 0) {
      m_declared = HTML_CHARSET_PLAIN;
    }
    if (FindNoCase(line, "euc-jp") >= 0 || FindNoCase(line, "x-euc") >= 0) {
      m_final = HTML_CHARSET_EUC;
    } else if (FindNoCase(line, "iso-2022-jp") >= 0) {
      m_final = HTML_CHARSET_JIS;
    } else if (FindNoCase(line, "utf-8") >= 0) {
      m_final = HTML_CHARSET_UTF8;
    }
    if (m_final >= 0) return true;
  }
  // The escape sequences and byte ranges are evidence gathered over all lines fed; Result uses it
  // only when no declaration was found.
  if (line.find("\x1B$B") != std::string_view::npos) m_jisIn = true;
  if (line.find("\x1B(B") != std::string_view::npos) m_jisOut = true;
  for (char ch : line) {
    auto c = static_cast<unsigned char>(ch);
    if (c > 0x80) m_high = true;
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFE)) m_lead = true;
  }
  return false;
}

// The order sets the precedence: a final declaration, a remembered one, high bytes, then JIS
// escapes. Undeclared bytes 82 A0 set both m_high and m_lead and give Shift-JIS, while A4 A2 sets
// only m_high and gives EUC. JIS needs both the entering and the leaving escape to have been seen.
HtmlCharsetCode CHtmlCharsetDetector::Result() const {
  if (m_final >= 0) return static_cast<HtmlCharsetCode>(m_final);
  if (m_declared >= 0) return static_cast<HtmlCharsetCode>(m_declared);
  if (m_high) return m_lead ? HTML_CHARSET_SJIS : HTML_CHARSET_EUC;
  if (m_jisIn && m_jisOut) return HTML_CHARSET_JIS;
  return HTML_CHARSET_PLAIN;
}

int WideCharToSjis(char16_t code, char out[2]) {
  // Zero is answered before the lookup because a table entry of 0 means that there is no such
  // character.
  if (code == 0) {
    out[0] = '\0';
    return 1;
  }
  std::uint16_t v = WideToSjisTable()[code];
  if (v == 0) return 0;
  // Values below 0x100 are single bytes, such as ASCII or half-width katakana (U+FF71 is 0xB1).
  // `out` gets no terminator; the return value is its length.
  if (v < 0x100) {
    out[0] = static_cast<char>(v);
    return 1;
  }
  out[0] = static_cast<char>(v >> 8);
  out[1] = static_cast<char>(v & 0xFF);
  return 2;
}

bool JisToSjis(const char* line, std::size_t length, char* output, std::size_t capacity) {
  const auto* in = reinterpret_cast<const unsigned char*>(line);
  const std::size_t n = InputLength(line, length);
  COutBuffer out(output, capacity);
  // Each call starts in single-byte mode, so a line with double-byte text must carry its own
  // escape.
  bool doubleByte = false;
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = in[i];
    // ESC $ B and ESC $ @ enter JIS X 0208; ESC ( B and ESC ( J return to the
    // single-byte set (ASCII or JIS Roman, both copied as they are).
    if (c == kEsc && i + 2 < n) {
      if (in[i + 1] == '$' && (in[i + 2] == 'B' || in[i + 2] == '@')) {
        doubleByte = true;
        i += 3;
        continue;
      }
      if (in[i + 1] == '(' && (in[i + 2] == 'B' || in[i + 2] == 'J')) {
        doubleByte = false;
        i += 3;
        continue;
      }
    }
    // Both bytes must be in range before they are taken as a pair. ESC $ B 30 21 ESC ( B therefore
    // comes out as just 88 9F.
    if (doubleByte && IsJisByte(c) && i + 1 < n && IsJisByte(in[i + 1])) {
      char s1, s2;
      JisPairToSjis(c, in[i + 1], s1, s2);
      if (!out.Put2(s1, s2)) break;
      i += 2;
      continue;
    }
    // Single-byte text, and any byte that can't belong to a double-byte
    // character (a line end left inside double-byte mode), pass unchanged.
    if (!out.Put(static_cast<char>(c))) break;
    ++i;
  }
  return out.Finish();
}

bool EucToSjis(const char* line, std::size_t length, char* output, std::size_t capacity) {
  const auto* in = reinterpret_cast<const unsigned char*>(line);
  const std::size_t n = InputLength(line, length);
  COutBuffer out(output, capacity);
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = in[i];
    bool ok = true;
    // EUC-JP is the JIS pair with the high bit set on both bytes: B0 A1 becomes 30 21 and then 88
    // 9F.
    if (c >= 0xA1 && c <= 0xFE && i + 1 < n && in[i + 1] >= 0xA1 && in[i + 1] <= 0xFE) {
      char s1, s2;
      JisPairToSjis(c - 0x80, in[i + 1] - 0x80, s1, s2);
      ok = out.Put2(s1, s2);
      i += 2;
    } else if (c == 0x8E && i + 1 < n && in[i + 1] >= 0xA1 && in[i + 1] <= 0xDF) {
      // Half-width katakana: Shift-JIS has the same byte without the shift.
      ok = out.Put(static_cast<char>(in[i + 1]));
      i += 2;
    } else if (c == 0x8F && i + 2 < n && in[i + 1] >= 0xA1 && in[i + 2] >= 0xA1) {
      // A JIS X 0212 character has no Shift-JIS form.
      ok = out.Put(kDefaultChar);
      i += 3;
    } else {
      // ASCII, and a high byte without a valid partner, is copied unchanged and the scan resumes
      // at the next byte.
      ok = out.Put(static_cast<char>(c));
      ++i;
    }
    if (!ok) break;
  }
  return out.Finish();
}

bool Utf8ToSjis(const char* line, std::size_t length, char* output, std::size_t capacity) {
  // The whole buffer is cleared before the line is read, so input and output must not overlap.
  if (capacity > 0) std::memset(output, 0, capacity);
  const auto* in = reinterpret_cast<const unsigned char*>(line);
  const std::size_t n = InputLength(line, length);
  // A reserve of 2 keeps one more byte free than the other converters do: capacity 8 holds at most
  // 6 bytes of text.
  COutBuffer out(output, capacity, 2);
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = in[i];
    // These defaults stand for a malformed sequence: U+FFFD is passed on and only one byte is
    // consumed, so decoding can pick up again at the very next byte.
    std::uint32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else {
      std::size_t need = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
      if (need > 0 && i + need <= n) {
        // The mask strips the length marker from the lead byte, leaving 5, 4 or 3 bits for 2, 3 or
        // 4 bytes. E3 81 82 starts with 3, grows to 0xC1 and ends as 0x3042.
        std::uint32_t v = c & (0x7F >> need);
        bool good = true;
        for (std::size_t k = 1; k < need; ++k) {
          if ((in[i + k] & 0xC0) != 0x80) {
            good = false;
            break;
          }
          v = (v << 6) | (in[i + k] & 0x3F);
        }
        static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        // The minimum per length rejects overlong forms: C0 AF would decode to 0x2F, which is
        // below 0x80.
        if (good && v >= kMin[need] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
          cp = v;
          len = need;
        }
      }
    }
    i += len;
    // A character above U+FFFF doesn't fit one UTF-16 code unit and becomes a single "?" for its
    // four bytes.
    bool ok = cp <= 0xFFFF ? out.PutSjis(static_cast<char16_t>(cp)) : out.Put(kDefaultChar);
    if (!ok) break;
  }
  return out.Finish();
}

bool DecodeCharRefsToSjis(const char* line, std::size_t length, char* output,
                          std::size_t capacity) {
  const std::size_t n = InputLength(line, length);
  COutBuffer out(output, capacity);
  std::size_t i = 0;
  while (i < n) {
    if (line[i] == '&' && i + 1 < n && line[i + 1] == '#') {
      // At most five digits: the whole reference is no longer than 8 bytes.
      std::size_t end = i + 2;
      while (end < n && end < i + 8 && line[end] != ';') ++end;
      // Requires a ";" within reach and at least one character before it, so "&#;" and "&#123456;"
      // stay text. With five digits at most, the value below can't overflow.
      if (end < n && end < i + 8 && end > i + 2) {
        std::uint32_t value = 0;
        bool digits = true;
        for (std::size_t k = i + 2; k < end; ++k) {
          if (line[k] < '0' || line[k] > '9') {
            digits = false;
            break;
          }
          value = value * 10 + static_cast<std::uint32_t>(line[k] - '0');
        }
        // Only a decimal UTF-16 code unit other than 0 is a reference here;
        // anything else stays as text.
        if (digits && value > 0 && value <= 0xFFFF) {
          // "&#12354;" is 0x3042 and is written as 82 A0; the scan then continues behind the ";".
          if (!out.PutSjis(static_cast<char16_t>(value))) break;
          i = end + 1;
          continue;
        }
      }
    }
    // For a rejected reference only the "&" is copied here; the characters after it come round as
    // ordinary text.
    if (!out.Put(line[i])) break;
    ++i;
  }
  return out.Finish();
}

bool DecodeQuotedPrintableLine(const char* line, std::size_t length, char* output,
                               std::size_t capacity) {
  const auto* in = reinterpret_cast<const unsigned char*>(line);
  const std::size_t n = InputLength(line, length);
  COutBuffer out(output, capacity);
  std::size_t i = 0;
  while (i < n) {
    if (in[i] == '=') {
      // A soft line break: the next line continues this one.
      if (i + 1 >= n || in[i + 1] == '\r' || in[i + 1] == '\n') break;
      // An "=" that isn't followed by two hex digits falls through and is copied as it stands;
      // "=82=A0" gives the two bytes 82 A0.
      if (i + 2 < n) {
        int hi = HexDigitValue(in[i + 1]);
        int lo = HexDigitValue(in[i + 2]);
        if (hi >= 0 && lo >= 0) {
          if (!out.Put(static_cast<char>(hi * 16 + lo))) break;
          i += 3;
          continue;
        }
      }
    }
    if (!out.Put(static_cast<char>(in[i]))) break;
    ++i;
  }
  return out.Finish();
}

// Empty because kBase64Decode is a compile-time constant.
void InitBase64DecodeTable() {}

bool DecodeBase64Line(const char* line, std::size_t length, char* output, std::size_t capacity) {
  const auto* in = reinterpret_cast<const unsigned char*>(line);
  const std::size_t n = InputLength(line, length);
  COutBuffer out(output, capacity);
  unsigned char group[4];
  int have = 0;
  bool ok = true;
  for (std::size_t i = 0; i < n && ok; ++i) {
    // Line ends, blanks and other bytes outside the alphabet are skipped without breaking up a
    // group.
    if (kBase64Decode[in[i]] < 0) continue;
    group[have++] = in[i];
    if (have < 4) continue;
    // Groups don't carry over to the next call, so one to three characters left at the end of a
    // line produce nothing.
    have = 0;
    if (group[0] == '=' || group[1] == '=') break;
    std::uint32_t bits = (static_cast<std::uint32_t>(kBase64Decode[group[0]]) << 18) |
                         (static_cast<std::uint32_t>(kBase64Decode[group[1]]) << 12) |
                         (static_cast<std::uint32_t>(kBase64Decode[group[2]]) << 6) |
                         static_cast<std::uint32_t>(kBase64Decode[group[3]]);
    // Four values of 6 bits make three bytes: "QUJD" is 16, 20, 9, 3, or 0x414243, which is "ABC".
    // Padding stops the output early, so "QQ==" gives only "A". A break after a failed Put loses
    // nothing, as the buffer remembers the failure for Finish.
    ok = out.Put(static_cast<char>(bits >> 16));
    if (group[2] == '=') break;
    ok = ok && out.Put(static_cast<char>((bits >> 8) & 0xFF));
    if (group[3] == '=') break;
    ok = ok && out.Put(static_cast<char>(bits & 0xFF));
  }
  return out.Finish();
}
