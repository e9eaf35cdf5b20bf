/*
 * Turns CP932 text into what pages, searches and the log need, and reads the desktop list and
 * whole files through the Windows-style file and registry calls. Text stays CP932 while a page is
 * put together, and PageToUtf8 converts the finished text. Loops that look for special characters
 * step over double-byte characters as pairs, because a second byte can have the value of an ASCII
 * character such as the backslash. Log lines take their own path: WebLog formats, converts to
 * UTF-8, escapes control characters and only then adds the line end.
 */
#include "webviewer/web_util.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/html_escape.h"
#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "output/keyword_search.h"
#include "platform/fs/fileapi.h"
#include "platform/registry/registry.h"
#include "platform/text/cp932.h"

const char* const kWebAppTitle = "Quillary Webビューワー";

namespace {

bool IsLead(unsigned char c) { return platform::text::IsLeadByte(c); }

}  // namespace

std::string HtmlEscape(std::string_view text) { return EscapeMarkup(text, false); }

std::string HtmlAttrEscape(std::string_view text) { return EscapeMarkup(text, true); }

// Escapes for JavaScript first and for HTML second, the reverse of the order in which a browser
// undoes them: it decodes the attribute's entities, then parses the script. A quote thus reaches
// the script with its backslash still in front.
std::string JsAttrEscape(std::string_view text) {
  std::string js;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Copies both bytes of a pair unchanged. In 95 5C the second byte equals a backslash, and
    // escaping it would break the character. A lead byte at the very end has no partner and is
    // copied alone by the last branch.
    if (IsLead(c) && i + 1 < text.size()) {
      js += text[i];
      js += text[++i];
    } else if (c == '\\' || c == '\'' || c == '"') {
      js += '\\';
      js += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      js += buf;
    } else {
      js += static_cast<char>(c);
    }
  }
  return HtmlEscape(js);
}

// Trimming comes last, so blanks produced by the width mapping are cut too. If the mapping reports
// failure with a negative result, the text keeps its widths but is still lowered and trimmed.
std::string MapStringTrim(std::string_view text) {
  const std::string source(text);
  std::vector<char> half(source.size() * 2 + 1);
  std::string mapped;
  if (ToHalfWidthVariant(source.c_str(), half.data(), static_cast<int>(half.size())) >= 0) {
    mapped = half.data();
  } else {
    mapped = source;
  }
  mapped = MakeLowerSjis(mapped);
  size_t begin = 0;
  size_t end = mapped.size();
  while (begin < end && static_cast<unsigned char>(mapped[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(mapped[end - 1]) <= 0x20) {
    // A trail byte of a double-byte character is never a blank: only bytes
    // below 0x21 are cut, and no trail byte is that small.
    --end;
  }
  return mapped.substr(begin, end - begin);
}

// Splits in one pass and trims the parts at the end. For example, a, "b,c" d gives the three parts
// a and b,c and d, since a blank separates as well as a comma. Empty text gives no parts.
std::vector<std::string> SplitCommaText(std::string_view text) {
  std::vector<std::string> parts;
  size_t i = 0;
  const size_t n = text.size();
  auto isSeparator = [](unsigned char c) { return c == ',' || c <= 0x20; };
  // Leading separators (blanks) before the first part are skipped.
  while (i < n && static_cast<unsigned char>(text[i]) <= 0x20) ++i;
  while (i < n) {
    std::string part;
    // A quoted part runs to its closing quote, or to the end of the text if there is none.
    // Characters directly after the closing quote, up to the next separator, join the part, so
    // "a"b gives ab.
    if (text[i] == '"') {
      ++i;
      while (i < n) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (IsLead(c) && i + 1 < n) {
          part += text[i];
          part += text[i + 1];
          i += 2;
        } else if (c == '"') {
          // A doubled quote stands for one and keeps the part open: "a""b" gives a"b.
          if (i + 1 < n && text[i + 1] == '"') {
            part += '"';
            i += 2;
          } else {
            ++i;
            break;
          }
        } else {
          part += static_cast<char>(c);
          ++i;
        }
      }
      while (i < n && !isSeparator(static_cast<unsigned char>(text[i]))) part += text[i++];
    } else {
      // Blanks are already skipped here, so a part that stops at once stands before a comma. It is
      // kept as an empty part, and the comma is consumed below, which keeps the outer loop moving:
      // a,,b gives a, an empty part and b.
      while (i < n) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (IsLead(c) && i + 1 < n) {
          part += text[i];
          part += text[i + 1];
          i += 2;
        } else if (isSeparator(c)) {
          break;
        } else {
          part += static_cast<char>(c);
          ++i;
        }
      }
    }
    parts.push_back(part);
    // The separator: blanks, then at most one comma, then blanks.
    while (i < n && static_cast<unsigned char>(text[i]) <= 0x20) ++i;
    if (i < n && text[i] == ',') {
      ++i;
      while (i < n && static_cast<unsigned char>(text[i]) <= 0x20) ++i;
      // A comma at the end of the text still announces a part, so "a," gives a and an empty part.
      if (i >= n) parts.emplace_back();
    }
  }
  // Quoted parts are trimmed too, so blanks just inside the quotes do not survive.
  for (auto& p : parts) {
    size_t b = 0, e = p.size();
    while (b < e && static_cast<unsigned char>(p[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(p[e - 1]) <= 0x20) --e;
    p = p.substr(b, e - b);
  }
  return parts;
}

// Each byte shifts the value up by four bits. Whatever reaches the top four bits is folded back
// lower down and cleared, so the result stays below 2^28 and is never negative as a LONG. For
// "ab", 97 * 16 + 98 gives 1650.
LONG ElfHash(std::string_view bytes) {
  uint32_t h = 0;
  for (unsigned char c : bytes) {
    h = (h << 4) + c;
    const uint32_t high = h & 0xF0000000u;
    if (high != 0) {
      h ^= high >> 24;
      h &= ~high;
    }
  }
  return static_cast<LONG>(h);
}

// The whole part of dayNumber counts days, with 25569 as 1970-01-01, and the fraction is the time
// of day. 45292.5 gives 2024/01/01 12:00:00.
std::string FormatDateTimeText(double dayNumber, bool present) {
  if (!present) return std::string();
  double whole = std::floor(dayNumber);
  long long seconds = std::llround((dayNumber - whole) * 86400.0);
  if (dayNumber < 0) {
    // Negative day numbers carry the time of day as a positive fraction.
    whole = std::ceil(dayNumber);
    seconds = std::llround((whole - dayNumber) * 86400.0);
  }
  // Rounding to whole seconds can reach a full day: a fraction of 0.999999 gives 86400, which has
  // to become 00:00:00 of the next day and not 24:00:00.
  if (seconds >= 86400) {
    whole += 1;
    seconds -= 86400;
  }
  // Days since 1970-01-01, then the civil date.
  long long z = static_cast<long long>(whole) - 25569 + 719468;
  // z counts days from 0000-03-01, and an era is 400 years or 146097 days. Years start in March
  // here, so the leap day falls at the end of a year. Day 45292 gives z 739191, era 5, day 8706 of
  // the era, year 23 of the era and day 306 of that year.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month 0 is March. Day 306 gives month 10, which is January, and day 1.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the next calendar year, so 2023 becomes 2024 in the example.
  if (m <= 2) ++y;
  // The digit writer below has room for exactly four year digits, so other years go through
  // snprintf.
  if (y < 0 || y > 9999) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld/%02u/%02u %02lld:%02lld:%02lld", y, m, d, seconds / 3600,
                  (seconds / 60) % 60, seconds % 60);
    return buf;
  }
  // "yyyy/mm/dd hh:mm:ss", digit by digit (a page writes many of them).
  char text[19];
  auto two = [](char* at, unsigned value) {
    at[0] = static_cast<char>('0' + value / 10 % 10);
    at[1] = static_cast<char>('0' + value % 10);
  };
  two(text, static_cast<unsigned>(y / 100));
  two(text + 2, static_cast<unsigned>(y % 100));
  text[4] = '/';
  two(text + 5, m);
  text[7] = '/';
  two(text + 8, d);
  text[10] = ' ';
  two(text + 11, static_cast<unsigned>(seconds / 3600));
  text[13] = ':';
  two(text + 14, static_cast<unsigned>((seconds / 60) % 60));
  text[16] = ':';
  two(text + 17, static_cast<unsigned>(seconds % 60));
  return std::string(text, sizeof text);
}

int NaturalCompare(std::string_view a, std::string_view b) { return CompareNamesNatural(a, b); }

// Reads the numbered values, hashes each path into its desktop number and sorts by path. The list
// is empty when the key cannot be opened.
std::vector<WebDesktop> ReadDesktopList() {
  std::vector<WebDesktop> list;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Veltrasoft\\Quillfile7\\Browser", 0, KEY_READ,
                   &key) != ERROR_SUCCESS) {
    return list;
  }
  for (int n = 0;; ++n) {
    const std::string name = "LocalDesktopPath" + std::to_string(n);
    DWORD type = 0;
    DWORD size = 0;
    // The first query asks only for the size and the second fetches the data. A failure of either
    // ends the loop by break, so the key is still closed below.
    if (RegQueryValueEx(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    std::string value(size, '\0');
    if (size > 0 &&
        RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                        &size) != ERROR_SUCCESS) {
      break;
    }
    // The size may have shrunk between the two queries, so the second answer counts. The
    // terminating nulls must go before ElfHash, because each further byte, even a zero, changes
    // the desktop number.
    value.resize(std::min<size_t>(size, value.size()));
    while (!value.empty() && value.back() == '\0') value.pop_back();
    if (value.empty()) continue;
    list.push_back({value, ElfHash(value)});
  }
  RegCloseKey(key);
  // Paths that compare as equal keep the order of their numbers in the profile.
  std::stable_sort(list.begin(), list.end(), [](const WebDesktop& x, const WebDesktop& y) {
    return NaturalCompare(x.Path, y.Path) < 0;
  });
  return list;
}

std::string FolderOfPathWithSlash(std::string_view path) {
  const size_t last = common::FindLastSjis(path, '\\');
  if (last == std::string_view::npos) return std::string();
  return std::string(path.substr(0, last + 1));
}

// Takes what follows the folder part: C:\data\a.db gives a.db, a path without a backslash comes
// back whole, and one ending in a backslash gives an empty text.
std::string LastComponent(std::string_view path) {
  std::string folder = FolderOfPathWithSlash(path);
  return std::string(path.substr(folder.size()));
}

std::string LowerAscii(std::string_view text) { return MakeLowerSjis(text); }

std::string EscapeForLog(std::string_view utf8) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    // A backslash is escaped too: "\x0a" typed by a client stays apart
    // from an escaped line break.
    if (c == '\\') {
      out += "\\\\";
      continue;
    }
    if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      continue;
    }
    // U+0080 to U+009F, the control characters of the second set.
    if (c == 0xc2 && i + 1 < utf8.size()) {
      const unsigned char next = static_cast<unsigned char>(utf8[i + 1]);
      if (next >= 0x80 && next <= 0x9f) {
        out += "\\u00";
        out += kHex[next >> 4];
        out += kHex[next & 15];
        ++i;
        continue;
      }
    }
    out += static_cast<char>(c);
  }
  return out;
}

// A line longer than 2047 bytes is cut by vsnprintf. The conversion has to come before the
// escaping, which works on UTF-8, and the line end is added after it so that it stays a real one.
void WebLog(const char* format, ...) {
  char buf[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  // Whatever a request put into the line (a path, a name) stays on it.
  const std::string line = EscapeForLog(platform::text::ToUtf8Lossy(buf)) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// WebLog takes its text as CP932 and converts it to UTF-8, so a UTF-8 message has to be turned
// into CP932 first.
std::string LogText(std::string_view utf8) { return platform::text::ToCp932Lossy(utf8); }

namespace {
// The UTF-8 form of each CP932 character that has one: single bytes by
// themselves, double-byte characters by (lead << 8 | trail).
struct CCp932Table {
  struct Entry {
    char bytes[4] = {};
    unsigned char length = 0;  // 0: none (malformed or unassigned)
  };
  // Indexed directly by the character code. Single bytes lie below 0x100 and pairs start at
  // 0x8140, so the two never share a slot.
  std::vector<Entry> entries = std::vector<Entry>(65536);
  CCp932Table() {
    auto fill = [this](unsigned code, std::string_view text) {
      auto utf8 = platform::text::ToUtf8(text);
      // A character that does not convert, or whose form does not fit the four bytes, keeps length
      // 0, which sends PageToUtf8 to its fallback.
      if (!utf8 || utf8->empty() || utf8->size() > 4) return;
      Entry& e = entries[code];
      std::memcpy(e.bytes, utf8->data(), utf8->size());
      e.length = static_cast<unsigned char>(utf8->size());
    };
    // Starts at 0x80 because PageToUtf8 copies ASCII without looking it up.
    for (unsigned c = 0x80; c <= 0xFF; ++c) {
      if (IsLead(static_cast<unsigned char>(c))) continue;
      const char one = static_cast<char>(c);
      fill(c, std::string_view(&one, 1));
    }
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
      if (!IsLead(static_cast<unsigned char>(lead))) continue;
      for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
        const char two[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        fill(lead << 8 | trail, std::string_view(two, 2));
      }
    }
  }
};
}  // namespace

// Copies runs of ASCII in one piece and looks up the rest. For a, 82 A0, b the loop appends a,
// then the form at 0x82A0, sets run to 3, and the final append adds b. The table is built at the
// first call, and the language makes other threads wait for it.
std::string PageToUtf8(std::string_view cp932) {
  static const CCp932Table table;
  std::string out;
  out.reserve(cp932.size() + cp932.size() / 4);
  size_t run = 0;  // the start of the ASCII taken as it is
  for (size_t i = 0; i < cp932.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(cp932[i]);
    if (c < 0x80) continue;
    out.append(cp932.data() + run, i - run);
    unsigned code = c;
    if (IsLead(c)) {
      // A pair cut off at the end of the text has no table entry. The output so far is dropped and
      // the whole text converted again, so the result is the same as from ToUtf8Lossy alone.
      if (i + 1 >= cp932.size()) return platform::text::ToUtf8Lossy(cp932);
      code = c << 8 | static_cast<unsigned char>(cp932[++i]);
    }
    const auto& entry = table.entries[code];
    // A character without a form: the whole text as the platform converts
    // it, with its replacements.
    if (entry.length == 0) return platform::text::ToUtf8Lossy(cp932);
    out.append(entry.bytes, entry.length);
    run = i + 1;
  }
  out.append(cp932.data() + run, cp932.size() - run);
  return out;
}

// Sharing for writing lets a file be read while another program has it open for writing. If the
// open fails, bytes is left alone; if a later read fails, it holds the part read so far, so use it
// only when the result is true.
bool ReadFileBytes(const std::string& path, std::string& bytes) {
  HANDLE file = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bytes.clear();
  char buf[65536];
  bool ok = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buf, sizeof buf, &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0) break;
    bytes.append(buf, got);
  }
  CloseHandle(file);
  return ok;
}

// CREATE_ALWAYS empties an existing file on opening, before anything is written. A short or failed
// write deletes the file, so no partial one stays behind. Empty input skips the write and leaves
// an empty file.
bool WriteFileBytes(const std::string& path, std::string_view bytes) {
  HANDLE file = CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = bytes.empty() || (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()),
                                              &written, nullptr) &&
                                    written == bytes.size());
  CloseHandle(file);
  if (!ok) DeleteFile(path.c_str());
  return ok;
}

bool FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributes(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Attributes do not tell whether the file may be read, so it is opened for a moment with the same
// access as in ReadFileBytes. The answer holds for that moment only, and a later read can still
// fail.
bool IsReadableFile(const std::string& path) {
  if (!FileExists(path)) return false;
  HANDLE file = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}
