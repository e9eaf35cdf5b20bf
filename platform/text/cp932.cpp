#include "platform/text/cp932.h"

#include <iconv.h>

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
  // on "~") have no form: "a\u00A5b" must not become the path "a\b". They
  // fail here like any other, at their offset, with `out` holding what
  // precedes them. The double-byte look-alikes (U+301C on the full-width
  // tilde, U+2212 on the full-width minus, ...) are kept: Japanese input on
  // this system types those characters where Windows has the CP932 ones.
  ConvResult Convert(std::string_view in, std::string& out, size_t& failedAt);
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
};

// CP932 -> UTF-8: every well-formed CP932 code either maps or is an unassigned
// code point, which is malformed input for our purposes.
class CFromCp932 : public CConverter {
 public:
  CFromCp932() : CConverter(kUtf8, kCp932) {}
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

ConvResult CToCp932::Convert(std::string_view in, std::string& out, size_t& failedAt) {
  const ConvResult r = CConverter::Convert(in, out, failedAt);
  if (r != ConvResult::Ok) return r;
  std::string back;
  size_t backFailedAt = 0;
  if (FromCp932Converter().Convert(out, back, backFailedAt) == ConvResult::Ok && back == in) {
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
