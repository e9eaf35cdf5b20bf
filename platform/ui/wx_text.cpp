/*
 * Converts text between CP932 byte strings and the toolkit's wide strings, with UTF-8 as the step
 * between them in both directions. Cp932ToWide and WideToCp932 hold the shared rule: a strict
 * conversion first, then a lossy one if that fails. ToWx, FromWx and the converter class all go
 * through that pair, so explicit and implicit conversions agree. FromWxStrict skips it and reports
 * failure instead. InstallCp932Conversion hooks the converter into the toolkit's global pointers
 * and has to run before implicit conversions follow these rules.
 */
#include "platform/ui/wx_text.h"

#include <wx/strconv.h>

#include <cstring>
#include <cwchar>

#include "platform/text/cp932.h"

namespace platform::ui {
namespace {

// UTF-8 as produced by iconv (always well-formed) to code points.
std::wstring DecodeUtf8(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    auto c = static_cast<unsigned char>(utf8[i]);
    char32_t cp;
    size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c >> 5) == 0x6) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c >> 4) == 0xE) {
      cp = c & 0x0F;
      len = 3;
    } else {
      cp = c & 0x07;
      len = 4;
    }
    // Each continuation byte adds six bits: E3 81 82 starts as 3, becomes 0xC1, then 0x3042. The
    // size check stops a sequence cut off at the end from reading past the view.
    for (size_t k = 1; k < len && i + k < utf8.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    out.push_back(static_cast<wchar_t>(cp));
    i += len;
  }
  return out;
}

std::string EncodeUtf8(std::wstring_view text) {
  std::string out;
  // Three bytes cover any code point below 0x10000; a longer one only makes the string grow.
  out.reserve(text.size() * 3);
  for (wchar_t wc : text) {
    auto cp = static_cast<char32_t>(wc);
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;  // a lone surrogate has no encoding
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::wstring Cp932ToWide(std::string_view cp932) {
  std::string utf8;
  // On failure the whole input is converted again by the lossy route, replacing whatever the
  // strict attempt left in utf8.
  if (text::Cp932ToUtf8(cp932, utf8) != text::ConvResult::Ok) {
    utf8 = text::ToUtf8Lossy(cp932);
  }
  return DecodeUtf8(utf8);
}

std::string WideToCp932(std::wstring_view wide) {
  const std::string utf8 = EncodeUtf8(wide);
  std::string out;
  if (text::Utf8ToCp932(utf8, out) != text::ConvResult::Ok) out = text::ToCp932Lossy(utf8);
  return out;
}

// The toolkit's narrow-string conversion, CP932 both ways, with the same
// rules as ToWx and FromWx.
class CCp932Conv : public wxMBConv {
 public:
  size_t ToWChar(wchar_t* dst, size_t dstLen, const char* src,
                 size_t srcLen = wxNO_LEN) const override {
    if (!src) return wxCONV_FAILED;
    // With wxNO_LEN the terminating NUL is converted and counted too.
    const std::string_view in = srcLen == wxNO_LEN ? std::string_view(src, std::strlen(src) + 1)
                                                   : std::string_view(src, srcLen);
    const std::wstring wide = Cp932ToWide(in);
    // A null dst asks only for the size: the length is returned and nothing is written. Lengths
    // count wchar_t here and bytes in FromWChar.
    if (dst) {
      if (dstLen < wide.size()) return wxCONV_FAILED;
      std::memcpy(dst, wide.data(), wide.size() * sizeof(wchar_t));
    }
    return wide.size();
  }

  size_t FromWChar(char* dst, size_t dstLen, const wchar_t* src,
                   size_t srcLen = wxNO_LEN) const override {
    if (!src) return wxCONV_FAILED;
    const std::wstring_view in = srcLen == wxNO_LEN ? std::wstring_view(src, std::wcslen(src) + 1)
                                                    : std::wstring_view(src, srcLen);
    const std::string narrow = WideToCp932(in);
    if (dst) {
      // A short buffer fails before anything is copied, so dst never receives part of a character.
      if (dstLen < narrow.size()) return wxCONV_FAILED;
      std::memcpy(dst, narrow.data(), narrow.size());
    }
    return narrow.size();
  }

  // CP932 text ends with a single zero byte, unlike UTF-16 or UTF-32 text.
  size_t GetMBNulLen() const override { return 1; }
  // The caller owns the clone. The class has no state, so a new object behaves the same.
  wxMBConv* Clone() const override { return new CCp932Conv; }
};

}  // namespace

wxString ToWx(std::string_view cp932) {
  const std::wstring wide = Cp932ToWide(cp932);
  return wxString(wide.data(), wide.size());
}

std::string FromWx(const wxString& text) {
  const std::wstring wide = text.ToStdWstring();
  return WideToCp932(wide);
}

bool FromWxStrict(const wxString& text, std::string& out) {
  out.clear();
  const std::string utf8(text.utf8_str());
  return text::Utf8ToCp932(utf8, out) == text::ConvResult::Ok;
}

void InstallCp932Conversion() {
  // Static because the toolkit keeps the bare pointers after this function returns; a second call
  // stores the same address again.
  static CCp932Conv conv;
  // The toolkit reads these pointers each time it converts a narrow string
  // implicitly; file names keep their own conversion.
  wxConvLibcPtr = &conv;
  wxConvCurrent = &conv;
  wxConvUI = &conv;
}

}  // namespace platform::ui
