/*
 * Turns CP932 text into a search engine's query address and opens that address by way of a
 * shortcut file. Text for the EUC-JP engines is first widened to two-byte characters, then
 * converted and percent-encoded; the remaining engine gets plain percent-encoded UTF-8. The
 * finished address is checked, written to the shortcut file and passed to a replaceable opener,
 * which is process-wide state. Failures come back as result codes that can be turned into message
 * text.
 */
#include "output/web_search.h"

#include <cstdio>
#include <cstring>

#include "common/file_utils.h"
#include "platform/fs/fileapi.h"
#include "platform/process/process.h"
#include "platform/text/cp932.h"

namespace {

// Full-width forms, two bytes each, in code order of their ASCII sources.
constexpr const char* kSymbols21 = "！”＃＄％＆’（）＊＋，－．／";  // 0x21..0x2F
constexpr const char* kSymbols3A = "：；＜＝＞？＠";                // 0x3A..0x40
constexpr const char* kSymbols5B = "［￥］＾＿‘";                   // 0x5B..0x60
constexpr const char* kSymbols7B = "｛｜｝～";                      // 0x7B..0x7E
constexpr const char* kPunctA1 = "。「」、・";                      // 0xA1..0xA5
constexpr const char* kKanaA6 = "ヲァィゥェォャュョッ";             // 0xA6..0xAF
constexpr const char* kKanaB1 =
    "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン";

// The index counts characters, not bytes, so the tables work only while each character takes
// exactly two bytes in the compiled string. The caller keeps the index inside the table.
void AppendPair(std::string& out, const char* table, int index) {
  out += table[2 * index];
  out += table[2 * index + 1];
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Four bytes hold exactly the percent sign, two hex digits and the terminating null.
void AppendPercent(std::string& out, unsigned char c) {
  char hex[4];
  std::snprintf(hex, sizeof hex, "%%%02X", c);
  out += hex;
}

std::intptr_t OpenWithDesktop(const std::string& path) {
  return reinterpret_cast<std::intptr_t>(
      ShellExecute(nullptr, "open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
}

// Created on first use, so an opener can be set at any time without depending on the start-up
// order of globals.
ShortcutOpener& Opener() {
  static ShortcutOpener opener = &OpenWithDesktop;
  return opener;
}

}  // namespace

std::string WidenForWebQuery(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // A two-byte character is copied whole. Otherwise its second byte, which can lie in the ASCII
    // range, would be widened by itself. A lead byte at the very end has no partner and falls
    // through to the last branch unchanged.
    if (platform::text::IsLeadByte(c) && i + 1 < text.size()) {
      out += text.substr(i, 2);
      ++i;
      continue;
    }
    const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c >= '0' && c <= '9') {
      out += '\x82';
      // Full-width digits run on from 0x824F, so "3" becomes 0x82 0x52.
      out += static_cast<char>(0x4F + (c - '0'));
    } else if (c >= 'A' && c <= 'Z') {
      out += '\x82';
      out += static_cast<char>(0x60 + (c - 'A'));
    } else if (c >= 'a' && c <= 'z') {
      out += '\x82';
      out += static_cast<char>(0x81 + (c - 'a'));
    } else if (c >= 0x21 && c <= 0x2F) {
      AppendPair(out, kSymbols21, c - 0x21);
    } else if (c >= 0x3A && c <= 0x40) {
      AppendPair(out, kSymbols3A, c - 0x3A);
    } else if (c >= 0x5B && c <= 0x60) {
      AppendPair(out, kSymbols5B, c - 0x5B);
    } else if (c >= 0x7B && c <= 0x7E) {
      AppendPair(out, kSymbols7B, c - 0x7B);
    } else if (c >= 0xA1 && c <= 0xA5) {
      AppendPair(out, kPunctA1, c - 0xA1);
    } else if (c >= 0xA6 && c <= 0xAF) {
      AppendPair(out, kKanaA6, c - 0xA6);
    } else if (c == 0xB0) {
      out += "ー";
    } else if (c >= 0xB1 && c <= 0xDD) {
      std::string kana;
      AppendPair(kana, kKanaB1, c - 0xB1);
      // Half-width kana carry the voicing mark as a separate byte, 0xDE or 0xDF. The two are
      // merged here: 0xB6 0xDE gives 0x834A + 1 = 0x834B, one character for two input bytes, hence
      // the extra step of i. A mark after any other kana stays a byte of its own.
      const bool voicable = (c >= 0xB6 && c <= 0xC4) || (c >= 0xCA && c <= 0xCE);
      const bool semiVoicable = c >= 0xCA && c <= 0xCE;
      // The voiced form follows the plain one in the code table, the
      // semi-voiced one after that.
      if (next == 0xDE && voicable) {
        kana[1] = static_cast<char>(static_cast<unsigned char>(kana[1]) + 1);
        ++i;
      } else if (next == 0xDF && semiVoicable) {
        kana[1] = static_cast<char>(static_cast<unsigned char>(kana[1]) + 2);
        ++i;
      }
      out += kana;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string EncodeEucJpQuery(const std::string& cp932) {
  const std::string wide = WidenForWebQuery(cp932);
  std::string out;
  for (size_t i = 0; i < wide.size(); ++i) {
    const unsigned char c1 = static_cast<unsigned char>(wide[i]);
    if (platform::text::IsLeadByte(c1) && i + 1 < wide.size()) {
      // Two Shift-JIS lead ranges, up to 0x9F and from 0xE0, are joined into one run, and each
      // lead byte covers two rows. The trail byte picks the row: below 0x9F the odd one, otherwise
      // the even one. 0x7F is no trail byte, hence the different offset above it. For 0x82A0, base
      // is 18, j1 is 0x24 and j2 is 0x22, giving %A4%A2.
      const unsigned char c2 = static_cast<unsigned char>(wide[++i]);
      // Shift-JIS to JIS X 0208 rows and cells, then EUC-JP's high bits.
      const int base = c1 - (c1 < 0xA0 ? 0x70 : 0xB0);
      int j1 = 0, j2 = 0;
      if (c2 < 0x9F) {
        j1 = base * 2 - 1;
        j2 = c2 - (c2 > 0x7F ? 0x20 : 0x1F);
      } else {
        j1 = base * 2;
        j2 = c2 - 0x7E;
      }
      AppendPercent(out, static_cast<unsigned char>((j1 | 0x80) & 0xFF));
      AppendPercent(out, static_cast<unsigned char>((j2 | 0x80) & 0xFF));
    } else if (IsUnreserved(c1)) {
      out += static_cast<char>(c1);
    } else {
      // A blank, a control byte or a lone mark: encoded, so the address
      // stays one line of the shortcut file.
      AppendPercent(out, c1);
    }
  }
  return out;
}

std::string EncodeUtf8Query(const std::string& cp932) {
  const std::string utf8 = platform::text::ToUtf8Lossy(cp932);
  std::string out;
  // Letters and digits are encoded too, so "a" becomes %61; nothing is widened on this path.
  for (unsigned char c : utf8) AppendPercent(out, c);
  return out;
}

// The encoding must match what the engine expects in its address. An unknown engine leaves url
// empty.
bool BuildWebSearchUrl(const std::string& cp932, int engine, std::string& url) {
  switch (engine) {
    case WEB_SEARCH_YAHOO_JAPAN:
      url = "http://search.yahoo.co.jp/bin/search?p=" + EncodeEucJpQuery(cp932);
      return true;
    case WEB_SEARCH_INFOSEEK:
      url = "http://search.www.infoseek.co.jp/Titles?col=JW&qt=" + EncodeEucJpQuery(cp932);
      return true;
    case WEB_SEARCH_GOO:
      url = "http://search.goo.ne.jp/web.jsp?MT=" + EncodeEucJpQuery(cp932);
      return true;
    case WEB_SEARCH_GOOGLE:
      url = "http://www.google.co.jp/search?ie=UTF8&oe=UTF8&hl=ja&q=" + EncodeUtf8Query(cp932);
      return true;
    default:
      url.clear();
      return false;
  }
}

bool FormatUrlShortcut(const std::string& url, std::string& text) {
  if (url.compare(0, 7, "http://") != 0 && url.compare(0, 8, "https://") != 0) return false;
  // Blanks and control bytes are refused because a line break in the address would add lines of
  // its own to the shortcut file. On refusal text is left untouched.
  for (unsigned char c : url)
    if (c < 0x21 || c == 0x7F) return false;
  text = "[InternetShortcut]\nURL=" + url + "\n";
  return true;
}

// An empty opener restores the desktop one.
void SetShortcutOpener(ShortcutOpener opener) {
  Opener() = opener ? std::move(opener) : ShortcutOpener(&OpenWithDesktop);
}

int OpenUrlThroughShortcut(const std::string& url) {
  std::string text;
  if (!FormatUrlShortcut(url, text)) return WEB_SEARCH_SHELL_ERROR;
  std::string folder = StandardFolders().data + "tmp";
  // The result of creating the folder is not tested; if it is still absent, creating the file
  // fails and reports the error.
  if (GetFolderState(folder) != 0) CreateDirectory(folder.c_str(), nullptr);
  const std::string path = folder + "\\Search.url";
  if (path.size() > MAX_PATH) return WEB_SEARCH_FILE_ERROR;
  HANDLE file = CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return WEB_SEARCH_FILE_ERROR;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  // The file is open without sharing, so it must be closed before the opener can read it.
  CloseHandle(file);
  if (!ok || written != text.size()) return WEB_SEARCH_FILE_ERROR;
  const std::intptr_t result = Opener()(path);
  // ShellExecute reports success as a value above 32, and a replacement opener has to follow the
  // same convention.
  if (result > 32) return WEB_SEARCH_OK;
  if (result == SE_ERR_NOASSOC) return WEB_SEARCH_NO_APPLICATION;
  if (result == SE_ERR_FNF || result == SE_ERR_PNF) return WEB_SEARCH_FILE_ERROR;
  return WEB_SEARCH_SHELL_ERROR;
}

int SearchWebForText(const std::string& cp932, int engine) {
  std::string url;
  if (!BuildWebSearchUrl(cp932, engine, url)) return WEB_SEARCH_BAD_ENGINE;
  return OpenUrlThroughShortcut(url);
}

// Gives null for success and for unlisted codes, so callers test before showing it.
const char* WebSearchFailureText(int result) {
  switch (result) {
    case WEB_SEARCH_BAD_ENGINE:
      return "Web検索は失敗しました";
    case WEB_SEARCH_SHELL_ERROR:
      return "ブラウザの起動に失敗しました";
    case WEB_SEARCH_FILE_ERROR:
      return "ファイルを発見できません";
    case WEB_SEARCH_NO_APPLICATION:
      return "このファイルは単独起動できません";
    default:
      return nullptr;
  }
}
