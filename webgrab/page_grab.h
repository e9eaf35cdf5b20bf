// Saving a web page as one MHT file: the page is fetched, the pictures,
// style sheets, scripts and framed pages it uses are fetched next to it
// under names of our own, the page's links are rewritten to those files,
// and the MHT packer packs them. Only the finished ".mht" stays in the
// folder; it appears under its final name only once it is complete.
#pragma once

#include <string>
#include <vector>

#include "webgrab/web_fetch.h"

namespace webgrab {

// One link of the page that names a file the page uses.
struct PageResource {
  size_t start = 0;  // the attribute value's place in the page (quotes included)
  size_t length = 0;
  std::string link;     // as written in the page
  bool anchor = false;  // an <a href>: made absolute, never fetched
};

// The links of <img>, <link>, <script>, <frame>, <iframe>, <input>,
// <embed> (src or href) and <a href> tags, in page order, plus the
// "background" attribute of any tag.
std::vector<PageResource> FindPageResources(const std::string& page);

// The MHT file's name for the link: its last component without extension,
// else the host; always a plain file name ending in ".mht".
std::string MhtNameForLink(const std::string& link);

// The most the page and its files may take together.
constexpr unsigned long long kDefaultMaxPageBytes = 128ULL << 20;

// 0 when the page was saved into `folder` (a Windows path); else the fetch
// result of the page itself, or WriteError when the MHT could not be made.
// Files of the page that cannot be fetched in time, or that would take the
// page past `maxTotalBytes`, are left out. A page from the web makes no
// fetch from loopback or link-local addresses; a page on this machine (or
// beside it) may.
FetchResult SavePage(const std::string& link, const std::string& folder, long long deadline,
                     std::string* mhtPath, unsigned long long maxTotalBytes = kDefaultMaxPageBytes);

}  // namespace webgrab
