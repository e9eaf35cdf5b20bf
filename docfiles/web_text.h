// Small routines shared by the web-page packer and the text extraction: a
// case-insensitive search, the character-set detection of an HTML file, and
// the conversion of one line of Japanese web or mail text into Shift-JIS.
// Every converter works on one line at a time and writes a zero-terminated
// result into a caller's buffer of `capacity` bytes (terminator included).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The character set of a web page or mail part.
enum HtmlCharsetCode : int {
  HTML_CHARSET_PLAIN = 0,  // ASCII, ISO-646 or ISO-8859: character references decoded
  HTML_CHARSET_SJIS = 1,   // Shift-JIS: character references decoded
  HTML_CHARSET_JIS = 2,    // ISO-2022-JP: JisToSjis
  HTML_CHARSET_EUC = 3,    // EUC-JP: EucToSjis
  HTML_CHARSET_UTF8 = 4,   // UTF-8: Utf8ToSjis
};

// Turns "A" to "Z" into "a" to "z", byte by byte (trail bytes included).
void LowerAsciiInPlace(std::string& text);
void LowerAsciiInPlace(char* text, std::size_t length);

// Position of the first occurrence of `word` in `text`, ignoring the case of
// ASCII letters; -1 when there is none.
int FindNoCase(std::string_view text, std::string_view word);

// Feeds the lines of a text one at a time and answers its character set.
class CHtmlCharsetDetector {
 public:
  // Returns true when the line settles the answer and no more are needed.
  bool FeedLine(std::string_view line);
  HtmlCharsetCode Result() const;

 private:
  int m_declared = -1;  // a remembered declaration of 0 or 1
  int m_final = -1;     // a declaration that ended the detection
  bool m_jisIn = false;
  bool m_jisOut = false;
  bool m_high = false;
  bool m_lead = false;
};

// Character set of a text file (Windows path), read in lines of at most 2047
// bytes. A file that can't be opened is taken as plain.
HtmlCharsetCode DetectHtmlCharset(const char* path);

// One line of ISO-2022-JP, EUC-JP, UTF-8 or decimal character references
// into Shift-JIS. `length` bytes are read, or up to a zero byte. False when
// the output didn't fit (it is then cut, still zero-terminated).
bool JisToSjis(const char* line, std::size_t length, char* output, std::size_t capacity);
bool EucToSjis(const char* line, std::size_t length, char* output, std::size_t capacity);
bool Utf8ToSjis(const char* line, std::size_t length, char* output, std::size_t capacity);
bool DecodeCharRefsToSjis(const char* line, std::size_t length, char* output, std::size_t capacity);

// One line of a MIME body. False when the output capacity was reached (the
// output is then cut and zero-terminated).
bool DecodeQuotedPrintableLine(const char* line, std::size_t length, char* output,
                               std::size_t capacity);
bool DecodeBase64Line(const char* line, std::size_t length, char* output, std::size_t capacity);

// Prepares the base64 decoding table; the table is built before first use in
// any case, so calling this is optional.
void InitBase64DecodeTable();

// The Shift-JIS form of one UTF-16 code unit: 1 or 2 bytes in `out`, or 0
// when the code page has no such character.
int WideCharToSjis(char16_t code, char out[2]);
