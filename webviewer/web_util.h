// Text helpers of the web viewer: HTML escaping, the search form of a text,
// comma lists, the desktop numbers of the URLs, date texts and the list of
// the main program's registered local desktops.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win/wintypes.h"

// The application title: the title of every page and the head of the tray
// texts.
extern const char* const kWebAppTitle;

// `text` (CP932) with &, <, >, " and ' written as character entities, so a
// title or comment shows as text in a page and never as markup.
std::string HtmlEscape(std::string_view text);
// The same for an attribute value whose line breaks stay breaks: CR, LF and
// CR LF each become "&#10;".
std::string HtmlAttrEscape(std::string_view text);
// The same for a text inside a JavaScript string literal within an HTML
// attribute (quotes and backslashes escaped first).
std::string JsAttrEscape(std::string_view text);

// Maps a CP932 text to half-width characters and lower case, then trims
// blanks and control characters from both ends.
std::string MapStringTrim(std::string_view text);
inline std::string NormalizeForSearch(std::string_view text) { return MapStringTrim(text); }

// Splits comma text: parts are separated by commas or by blanks and control
// characters, a part in double quotes may hold separators (a doubled quote
// inside stands for one); each part is trimmed. Empty parts are kept.
std::vector<std::string> SplitCommaText(std::string_view text);

// The 28-bit hash of the System V object-file format over the bytes of a
// text: the number of a desktop in the page URLs.
LONG ElfHash(std::string_view bytes);

// A date of the database as the system's date-and-time text
// ("yyyy/mm/dd hh:mm:ss"); empty for a missing date.
std::string FormatDateTimeText(double dayNumber, bool present);

// The natural order of names and its reverse (digit runs by value, other
// runs ignoring width and case): -1, 0 or 1.
int NaturalCompare(std::string_view a, std::string_view b);
inline int NaturalCompareDesc(std::string_view a, std::string_view b) {
  return -NaturalCompare(a, b);
}

// One registered local desktop: the path of its main database file and its
// number.
struct WebDesktop {
  std::string Path;
  LONG Did = 0;
};

// The registered local desktops of the main program's profile (values
// "LocalDesktopPath0", "LocalDesktopPath1", ... up to the first missing
// one; empty ones are skipped), in natural order of their paths. The
// profile is only read.
std::vector<WebDesktop> ReadDesktopList();

// The folder part of a path with its trailing backslash ("" when none), and
// the last component of a path.
std::string FolderOfPathWithSlash(std::string_view path);
std::string LastComponent(std::string_view path);

// ASCII letters lowered, double-byte characters untouched.
std::string LowerAscii(std::string_view text);

// One line on the server's log (standard error); CP932 printf-style text.
// Control characters in it (line ends among them) are written as escapes,
// so no text of a request can start a line of its own.
void WebLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A UTF-8 line with its control characters escaped: "\x0a" for those of
// the first set and DEL, "\u0085" for those of the second.
std::string EscapeForLog(std::string_view utf8);
// A CP932 text (a page) as UTF-8, as platform::text::ToUtf8Lossy gives
// it, a character at a time from a table made once: pages are mostly
// ASCII, converted at every answer.
std::string PageToUtf8(std::string_view cp932);

// A text of the system's (an exception's message, UTF-8) for WebLog: each
// text reaches the log once converted, in its own encoding.
std::string LogText(std::string_view utf8);

// Whole files by Windows path: false when the file cannot be read or
// written. A written file replaces the old one.
bool ReadFileBytes(const std::string& path, std::string& bytes);
bool WriteFileBytes(const std::string& path, std::string_view bytes);
bool FileExists(const std::string& path);
// An existing file (not a folder) that can be opened for reading.
bool IsReadableFile(const std::string& path);
