// The web search: the query URL of one of four search services, written
// into an Internet shortcut file that the desktop opens with the user's
// browser.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/win/wintypes.h"

// The services by their stored preference value.
enum WebSearchEngine : int {
  WEB_SEARCH_YAHOO_JAPAN = 0,
  WEB_SEARCH_INFOSEEK = 1,
  WEB_SEARCH_GOO = 2,
  WEB_SEARCH_GOOGLE = 3,
};

// Results of SearchWebForText and OpenUrlThroughShortcut.
constexpr int WEB_SEARCH_OK = 1;
constexpr int WEB_SEARCH_BAD_ENGINE = 0;
constexpr int WEB_SEARCH_NO_APPLICATION = -1;
constexpr int WEB_SEARCH_FILE_ERROR = -2;
constexpr int WEB_SEARCH_SHELL_ERROR = -3;

// ASCII letters, digits and symbols, half-width punctuation and kana (with
// a following voiced or semi-voiced mark) made full-width; double-byte
// characters and other bytes unchanged.
std::string WidenForWebQuery(const std::string& cp932);
// The full-width text in EUC-JP, every byte percent-encoded except the
// unreserved ASCII characters.
std::string EncodeEucJpQuery(const std::string& cp932);
// The text in UTF-8, every byte percent-encoded.
std::string EncodeUtf8Query(const std::string& cp932);

// The query URL of the engine; false for an engine value out of range.
bool BuildWebSearchUrl(const std::string& cp932, int engine, std::string& url);

// "[InternetShortcut]\nURL=<url>\n"; false when the URL is not http or
// https or holds a byte below 0x21 (it could not stay one line).
bool FormatUrlShortcut(const std::string& url, std::string& text);

// Writes "Search.url" into the program's "tmp" work folder and has the
// desktop open it. Results as above.
int OpenUrlThroughShortcut(const std::string& url);
int SearchWebForText(const std::string& cp932, int engine);
// What a failed search tells the user (CP932); null for a search that
// succeeded.
const char* WebSearchFailureText(int result);

// The opener of shortcut files (the desktop's default handler through the
// process layer); tests put their own in its place, null restores it. Returns the shell's
// result (above 32 success).
using ShortcutOpener = std::function<std::intptr_t(const std::string& path)>;
void SetShortcutOpener(ShortcutOpener opener);

// The small object the callers construct around each web search.
class CWebSearch {
 public:
  virtual ~CWebSearch() = default;
  int SearchWebForText(const std::string& cp932, int engine) {
    return ::SearchWebForText(cp932, engine);
  }
};
