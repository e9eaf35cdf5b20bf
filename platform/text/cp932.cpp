#include "platform/text/cp932.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace platform::text {
namespace {

// glibc's "CP932" is the Microsoft table (NEC row 13, NEC-selected and IBM
// extensions), which plain "SHIFT_JIS" is not.
constexpr const char* kCp932 = "CP932";
constexpr const char* kUtf8 = "UTF-8";

class CConverter {
 public:
  CConverter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {
    if (m_cd == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error("iconv cannot convert between CP932 and UTF-8");
    }
  }
  ~CConverter() { iconv_close(m_cd); }
  CConverter(const CConverter&) = delete;
  CConverter& operator=(const CConverter&) = delete;

  // Converts as much as possible. On an error stops and reports it with the
  // offset of the offending input byte.
  ConvResult Convert(std::string_view in, std::string& out, size_t& failedAt) {
    // ASCII is the same bytes in both: most names and texts need no iconv.
    if (std::all_of(in.begin(), in.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      out.assign(in);
      return ConvResult::Ok;
    }
    iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
    out.clear();
    out.reserve(in.size() * 3 / 2 + 8);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buffer[4096];
    while (srcLeft > 0) {
      char* dst = buffer;
      size_t dstLeft = sizeof(buffer);
      size_t rc = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
      out.append(buffer, dst - buffer);
      if (rc == static_cast<size_t>(-1)) {
        if (errno == E2BIG) continue;
        failedAt = in.size() - srcLeft;
        return errno == EINVAL ? ConvResult::Malformed : Classify(src, srcLeft);
      }
      if (rc > 0) {
        // Some iconv modules count irreversible substitutions instead of
        // failing; treat them as unmappable.
        failedAt = in.size() - srcLeft;
        return ConvResult::Unmappable;
      }
    }
    char* dst = buffer;
    size_t dstLeft = sizeof(buffer);
    iconv(m_cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer, dst - buffer);
    return ConvResult::Ok;
  }

  // Whether a failure is a malformed input sequence or a valid character
  // with no counterpart is decided by the caller's knowledge of the source.
  virtual ConvResult Classify(const char* at, size_t left) = 0;

 private:
  iconv_t m_cd;
};

// UTF-8 -> CP932: a structurally valid UTF-8 character is unmappable, a broken
// one malformed.
class CToCp932 : public CConverter {
 public:
  CToCp932() : CConverter(kCp932, kUtf8) {}
  // glibc also takes a few characters that CP932 lacks to a look-alike that
  // is another character. Those that land on ASCII (U+00A5 on "\", U+203E
  // on "~") have no form in a name: "a\u00A5b" must not become the path
  // "a\b". They fail here like any other, at their offset, with `out`
  // holding what precedes them, except in the form for text. The double-byte look-alikes (U+301C on
  // the full-width tilde, U+2212 on the full-width minus, ...) are kept: Japanese input on this
  // system types those characters where Windows has the CP932 ones. `forText`: the form for text
  // rather than names (see Utf8ToCp932Text).
  ConvResult Convert(std::string_view in, std::string& out, size_t& failedAt, bool forText = false);
  ConvResult Classify(const char* at, size_t left) override {
    auto c = static_cast<unsigned char>(at[0]);
    size_t len = c < 0x80           ? 1
                 : (c >> 5) == 0x6  ? 2
                 : (c >> 4) == 0xE  ? 3
                 : (c >> 3) == 0x1E ? 4
                                    : 0;
    if (len == 0 || len > left) return ConvResult::Malformed;
    for (size_t i = 1; i < len; ++i) {
      if ((static_cast<unsigned char>(at[i]) & 0xC0) != 0x80) return ConvResult::Malformed;
    }
    return ConvResult::Unmappable;
  }

 private:
  // One piece without the characters handled by hand.
  ConvResult ConvertRun(std::string_view in, std::string& out, size_t& failedAt);
};

// CP932 -> UTF-8: every well-formed CP932 code either maps or is an unassigned
// code point, which is malformed input for our purposes.
class CFromCp932 : public CConverter {
 public:
  CFromCp932() : CConverter(kUtf8, kCp932) {}
  // Adds the single bytes the iconv table lacks (see kSingleBytes).
  ConvResult Convert(std::string_view in, std::string& out, size_t& failedAt);
  ConvResult Classify(const char*, size_t) override { return ConvResult::Malformed; }
};

CToCp932& ToCp932Converter() {
  thread_local CToCp932 converter;
  return converter;
}

CFromCp932& FromCp932Converter() {
  thread_local CFromCp932 converter;
  return converter;
}

size_t Utf8SequenceLength(unsigned char c) {
  return c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
}

// Single bytes that Windows' CP932 table maps and glibc's does not (to a
// control character and to private-use characters), so that a file name or
// text holding one survives the trip through UTF-8 and back.
struct SingleByte {
  unsigned char cp932;
  std::string_view utf8;
};
constexpr SingleByte kSingleBytes[] = {
    {0x80, "\xC2\x80"},      // U+0080
    {0xA0, "\xEF\xA3\xB0"},  // U+F8F0
    {0xFD, "\xEF\xA3\xB1"},  // U+F8F1
    {0xFE, "\xEF\xA3\xB2"},  // U+F8F2
    {0xFF, "\xEF\xA3\xB3"},  // U+F8F3
};

// Characters that Windows converts to an ASCII look-alike in text, never in
// names: the yen sign and the overline, which Japanese fonts draw for "\"
// and "~" anyway.
constexpr SingleByte kTextLookAlikes[] = {
    {0x5C, "\xC2\xA5"},      // U+00A5
    {0x7E, "\xE2\x80\xBE"},  // U+203E
};

bool IsSpecialCp932Byte(unsigned char c) { return c == 0x80 || c == 0xA0 || c >= 0xFD; }

constexpr bool CanTrail(unsigned char c) {
  return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

ConvResult CFromCp932::Convert(std::string_view in, std::string& out, size_t& failedAt) {
  if (std::none_of(in.begin(), in.end(),
                   [](char c) { return IsSpecialCp932Byte(static_cast<unsigned char>(c)); })) {
    return CConverter::Convert(in, out, failedAt);
  }
  // Cut the input at each such byte that stands as a character of its own
  // (0x80 and 0xA0 are also trail bytes) and convert the pieces between.
  std::string result;
  std::string part;
  size_t runStart = 0;
  auto flush = [&](size_t end) {
    ConvResult r = CConverter::Convert(in.substr(runStart, end - runStart), part, failedAt);
    result += part;
    if (r != ConvResult::Ok) failedAt += runStart;
    return r;
  };
  for (size_t i = 0; i < in.size();) {
    auto c = static_cast<unsigned char>(in[i]);
    if (IsLeadByte(c)) {
      i += i + 1 < in.size() && CanTrail(static_cast<unsigned char>(in[i + 1])) ? 2 : 1;
      continue;
    }
    if (!IsSpecialCp932Byte(c)) {
      ++i;
      continue;
    }
    if (ConvResult r = flush(i); r != ConvResult::Ok) {
      out = std::move(result);
      return r;
    }
    for (const auto& b : kSingleBytes) {
      if (b.cp932 == c) result += b.utf8;
    }
    runStart = ++i;
  }
  ConvResult r = flush(in.size());
  out = std::move(result);
  return r;
}

ConvResult CToCp932::Convert(std::string_view in, std::string& out, size_t& failedAt,
                             bool forText) {
  // The characters glibc's table lacks are cut out and added by hand; the
  // pieces between go through iconv.
  auto special = [&](size_t i) -> int {
    auto c = static_cast<unsigned char>(in[i]);
    if (c != 0xC2 && c != 0xE2 && c != 0xEF) return -1;
    std::string_view rest = in.substr(i);
    for (const auto& b : kSingleBytes) {
      if (rest.starts_with(b.utf8)) return b.cp932;
    }
    if (forText) {
      for (const auto& b : kTextLookAlikes) {
        if (rest.starts_with(b.utf8)) return b.cp932;
      }
    }
    return -1;
  };
  size_t first = 0;
  while (first < in.size() && special(first) < 0) ++first;
  if (first == in.size()) return ConvertRun(in, out, failedAt);

  std::string result;
  std::string part;
  size_t runStart = 0;
  for (size_t i = first; i <= in.size();) {
    int b = i < in.size() ? special(i) : 0;
    if (b < 0) {
      ++i;
      continue;
    }
    ConvResult r = ConvertRun(in.substr(runStart, i - runStart), part, failedAt);
    result += part;
    if (r != ConvResult::Ok) {
      failedAt += runStart;
      out = std::move(result);
      return r;
    }
    if (i == in.size()) break;
    result += static_cast<char>(b);
    i += static_cast<unsigned char>(in[i]) == 0xC2 ? 2 : 3;
    runStart = i;
  }
  out = std::move(result);
  return ConvResult::Ok;
}

ConvResult CToCp932::ConvertRun(std::string_view in, std::string& out, size_t& failedAt) {
  const ConvResult r = CConverter::Convert(in, out, failedAt);
  if (r != ConvResult::Ok) return r;
  std::string back;
  size_t backFailedAt = 0;
  if (FromCp932Converter().CConverter::Convert(out, back, backFailedAt) == ConvResult::Ok &&
      back == in) {
    return r;
  }
  // Every character converts to one character and back, so a character
  // that comes back as another is a look-alike; one that came back as ASCII
  // from beyond it is refused.
  const std::string_view returned(back);
  size_t i = 0;
  size_t j = 0;
  while (i < in.size() && j < returned.size()) {
    const size_t n = Utf8SequenceLength(static_cast<unsigned char>(in[i]));
    const size_t m = Utf8SequenceLength(static_cast<unsigned char>(returned[j]));
    if (n > 1 && m == 1) break;
    i += n;
    j += m;
  }
  if (i >= in.size()) return r;
  failedAt = i;
  CConverter::Convert(in.substr(0, i), out, backFailedAt);
  return ConvResult::Unmappable;
}

}  // namespace

ConvResult Cp932ToUtf8(std::string_view cp932, std::string& out) {
  size_t failedAt = 0;
  ConvResult r = FromCp932Converter().Convert(cp932, out, failedAt);
  if (r != ConvResult::Ok) out.clear();
  return r;
}

ConvResult Utf8ToCp932(std::string_view utf8, std::string& out) {
  size_t failedAt = 0;
  ConvResult r = ToCp932Converter().Convert(utf8, out, failedAt);
  if (r != ConvResult::Ok) out.clear();
  return r;
}

ConvResult Utf8ToCp932Text(std::string_view utf8, std::string& out) {
  size_t failedAt = 0;
  ConvResult r = ToCp932Converter().Convert(utf8, out, failedAt, true);
  if (r != ConvResult::Ok) out.clear();
  return r;
}

std::optional<std::string> ToCp932Text(std::string_view utf8) {
  std::string out;
  if (Utf8ToCp932Text(utf8, out) != ConvResult::Ok) return std::nullopt;
  return out;
}

std::optional<std::string> ToUtf8(std::string_view cp932) {
  std::string out;
  if (Cp932ToUtf8(cp932, out) != ConvResult::Ok) return std::nullopt;
  return out;
}

std::optional<std::string> ToCp932(std::string_view utf8) {
  std::string out;
  if (Utf8ToCp932(utf8, out) != ConvResult::Ok) return std::nullopt;
  return out;
}

namespace {

constexpr bool IsTrailByte(unsigned char c) {
  return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

// Converts piecewise, replacing each failing unit and resuming after it.
template <typename Conv>
std::string ConvertLossy(Conv& conv, std::string_view in, std::string_view replacement,
                         bool fromCp932) {
  std::string result;
  std::string part;
  while (!in.empty()) {
    size_t failedAt = in.size();
    ConvResult r = conv.Convert(in, part, failedAt);
    result += part;
    if (r == ConvResult::Ok) break;
    result += replacement;
    size_t skip = 1;
    if (fromCp932) {
      // A lead byte takes the byte after it only when that can trail it;
      // otherwise the next byte (a line break, say) is a character of its own.
      if (failedAt + 1 < in.size() && IsLeadByte(static_cast<unsigned char>(in[failedAt])) &&
          IsTrailByte(static_cast<unsigned char>(in[failedAt + 1]))) {
        skip = 2;
      }
    } else if (failedAt < in.size()) {
      auto c = static_cast<unsigned char>(in[failedAt]);
      size_t len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
      skip = len;
      for (size_t i = 1; i < len; ++i) {
        if (failedAt + i >= in.size() ||
            (static_cast<unsigned char>(in[failedAt + i]) & 0xC0) != 0x80) {
          skip = 1;
          break;
        }
      }
    }
    in.remove_prefix(std::min(in.size(), failedAt + skip));
  }
  return result;
}

}  // namespace

std::string ToUtf8Lossy(std::string_view cp932) {
  return ConvertLossy(FromCp932Converter(), cp932, "\xEF\xBF\xBD", true);
}

std::string ToCp932Lossy(std::string_view utf8) {
  return ConvertLossy(ToCp932Converter(), utf8, "?", false);
}

bool IsValidCp932(std::string_view s) {
  std::string out;
  return Cp932ToUtf8(s, out) == ConvResult::Ok;
}

}  // namespace platform::text
