// The code-page boundary. Inside the program narrow strings are CP932
// (Microsoft's Shift-JIS with the NEC and IBM extensions, and the single
// bytes 0x80, 0xA0 and 0xFD-0xFF as Windows maps them: U+0080, U+F8F0 and
// U+F8F1-U+F8F3); everything outside
// (file names, GUI, database text, logs) is UTF-8. Conversions are strict:
// a character without a form on the other side, or a malformed sequence, is an
// error the caller receives, never a silent substitute.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

enum class ConvResult {
  Ok,
  Unmappable,  // a well-formed character with no form in the target code page
  Malformed,   // the input is not valid in its own encoding
};

// Strict conversions. On failure `out` is left empty.
ConvResult Cp932ToUtf8(std::string_view cp932, std::string& out);
ConvResult Utf8ToCp932(std::string_view utf8, std::string& out);

// Convenience forms: nullopt on any failure.
std::optional<std::string> ToUtf8(std::string_view cp932);
std::optional<std::string> ToCp932(std::string_view utf8);

// The form for running text (web pages, mail, extracted document text),
// never for names or paths: as Utf8ToCp932, and in addition the yen sign
// U+00A5 becomes 0x5C and the overline U+203E becomes 0x7E, as Windows
// converts them (Japanese fonts draw those bytes as the yen sign and the
// overline). In a name those bytes would be a path separator and a tilde, so
// the strict forms keep refusing both characters.
ConvResult Utf8ToCp932Text(std::string_view utf8, std::string& out);
std::optional<std::string> ToCp932Text(std::string_view utf8);

// Lossy forms for display and logs only: every unconvertible byte or
// character becomes U+FFFD (UTF-8) or "?" (CP932). Never use them for data.
std::string ToUtf8Lossy(std::string_view cp932);
std::string ToCp932Lossy(std::string_view utf8);

// True when `c` starts a double-byte CP932 character (IsDBCSLeadByte).
constexpr bool IsLeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// True when `s` is a complete, well-formed CP932 string.
bool IsValidCp932(std::string_view s);

}  // namespace platform::text
