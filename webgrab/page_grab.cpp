/*
 * Fetches a page and the files it uses, points the page at local copies and packs everything into
 * one .mht file. SavePage runs the job: FindPageResources gives the places of the links in page
 * order, and SavePage copies the text between them while putting in new values. One deadline and
 * one byte budget cover the page and its files. A file that cannot be fetched does not fail the
 * job; its link is written out in full instead. The work happens in a subfolder that is removed at
 * the end.
 */
#include "webgrab/page_grab.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include "common/sjis_scan.h"
#include "docfiles/mht_packer.h"
#include "platform/fs/confined.h"
#include "platform/fs/fileapi.h"

namespace webgrab {
namespace {

bool EqualsNoCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  // Both strings must end together, so a mere prefix does not match.
  return i == a.size() && b[i] == '\0';
}

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':';
}

// A name made only of characters safe in every file system.
std::string PlainName(const std::string& text) {
  // Other characters are dropped, not replaced: "my page(1).html" becomes "mypage1.html". Dots at
  // either end go, a name with ".." inside comes back empty, and the rest is cut at 80 characters,
  // so callers must expect an empty result.
  std::string name;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') name += c;
  }
  while (!name.empty() && name.front() == '.') name.erase(0, 1);
  while (!name.empty() && name.back() == '.') name.pop_back();
  if (name.find("..") != std::string::npos) name.clear();
  return name.substr(0, 80);
}

std::string ExtensionOf(const std::string& link) {
  // The query is cut off first: "a/pic.jpeg?w=3" gives ".jpeg". An extension of more than 8
  // characters counts as none.
  std::string path = link.substr(0, link.find_first_of("?#"));
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos) path = path.substr(slash + 1);
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return {};
  std::string ext = PlainName(path.substr(dot + 1));
  if (ext.empty() || ext.size() > 8) return {};
  return "." + ext;
}

// The time kept after the fetching for packing the files fetched and
// removing them: a second, and a share for each file and each byte (packing
// takes about 0.05 ms a file and writes the bytes a third larger; removing
// by descriptors less).
long long AfterFetchMs(size_t files, unsigned long long bytes) {
  // For 100 files and 40,000,000 bytes this is 1000 + 30 + 1000 = 2030 ms.
  return 1000 + static_cast<long long>(files) * 3 / 10 + static_cast<long long>(bytes / 40000);
}

// The page's note that files were left out for lack of time: character
// references, whatever the page's character set, right after its body
// tag (or at its start).
std::string WithCutNote(const std::string& page, size_t left, size_t wanted) {
  const std::string text = CMhtPacker::EncodeNonAsciiAsCharRefs(
      "時間内に取得できなかったため、このページのファイル " + std::to_string(wanted) +
      " 個のうち " + std::to_string(left) + " 個は保存されず、Web 上の場所を指しています。");
  const std::string note =
      "<div style=\"border:1px solid #c00;color:#c00;padding:4px;margin:4px\">" + text + "</div>";
  size_t at = 0;
  for (size_t p = page.find('<'); p != std::string::npos; p = page.find('<', p + 1)) {
    // The character after "body" must end the name, so a longer tag name that begins with it does
    // not match.
    if (p + 5 <= page.size() && EqualsNoCase(page.substr(p + 1, 4), "body") &&
        (p + 5 == page.size() || !IsNameChar(page[p + 5]))) {
      const size_t end = page.find('>', p);
      if (end != std::string::npos) at = end + 1;
      break;
    }
  }
  return page.substr(0, at) + note + page.substr(at);
}

unsigned long long FileBytes(const std::string& path) {
  HANDLE file = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  // A file that cannot be opened counts as 0 bytes.
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD high = 0;
  const DWORD low = GetFileSize(file, &high);
  CloseHandle(file);
  return (static_cast<unsigned long long>(high) << 32) | low;
}

}  // namespace

// A forgiving scan, not a full HTML parser. The results are in page order and do not overlap,
// which SavePage needs when it copies the text between them.
std::vector<PageResource> FindPageResources(const std::string& page) {
  std::vector<PageResource> found;
  size_t pos = 0;
  while ((pos = page.find('<', pos)) != std::string::npos) {
    if (page.compare(pos, 4, "<!--") == 0) {
      const size_t end = page.find("-->", pos + 4);
      // A comment that is never closed hides the rest of the page, so the scan ends with what it
      // has.
      if (end == std::string::npos) break;
      pos = end + 3;
      continue;
    }
    size_t p = pos + 1;
    std::string tag;
    while (p < page.size() && IsNameChar(page[p])) tag += page[p++];
    // Closing tags and "<!" end up here, since neither "/" nor "!" is a name character.
    if (tag.empty()) {
      ++pos;
      continue;
    }
    const bool fetchTag = EqualsNoCase(tag, "img") || EqualsNoCase(tag, "link") ||
                          EqualsNoCase(tag, "script") || EqualsNoCase(tag, "frame") ||
                          EqualsNoCase(tag, "iframe") || EqualsNoCase(tag, "input") ||
                          EqualsNoCase(tag, "embed");
    const bool anchorTag = EqualsNoCase(tag, "a");
    // Attributes up to the end of the tag.
    while (p < page.size() && page[p] != '>') {
      while (p < page.size() && std::isspace(static_cast<unsigned char>(page[p]))) ++p;
      std::string name;
      while (p < page.size() && (IsNameChar(page[p]))) name += page[p++];
      if (name.empty()) {
        // Steps over a stray character such as "/", without which the loop would not advance.
        if (p < page.size() && page[p] != '>') ++p;
        continue;
      }
      while (p < page.size() && std::isspace(static_cast<unsigned char>(page[p]))) ++p;
      if (p >= page.size() || page[p] != '=') continue;
      ++p;
      while (p < page.size() && std::isspace(static_cast<unsigned char>(page[p]))) ++p;
      // `start` includes an opening quote and `valueStart` does not: for src="a.gif" the replaced
      // range is 7 characters long and the link 5. The replacement therefore brings its own
      // quotes, also for a value that had none.
      size_t start = p, valueStart = p, valueEnd;
      if (p < page.size() && (page[p] == '"' || page[p] == '\'')) {
        const char quote = page[p];
        const size_t close = page.find(quote, p + 1);
        // Without the closing quote the end of the value is unknown; the links found so far are
        // returned.
        if (close == std::string::npos) return found;
        valueStart = p + 1;
        valueEnd = close;
        p = close + 1;
      } else {
        while (p < page.size() && !std::isspace(static_cast<unsigned char>(page[p])) &&
               page[p] != '>')
          ++p;
        valueEnd = p;
      }
      // A background attribute counts on any tag. On an anchor only href is marked as `anchor`,
      // which SavePage makes absolute but does not fetch.
      const bool wanted = (fetchTag && (EqualsNoCase(name, "src") || EqualsNoCase(name, "href"))) ||
                          EqualsNoCase(name, "background") ||
                          (anchorTag && EqualsNoCase(name, "href"));
      if (wanted && valueEnd > valueStart) {
        PageResource resource;
        resource.start = start;
        resource.length = p - start;
        resource.link = page.substr(valueStart, valueEnd - valueStart);
        resource.anchor = anchorTag && EqualsNoCase(name, "href");
        found.push_back(resource);
      }
    }
    pos = p;
  }
  return found;
}

// Builds the file name from the last part of the path: one ending in "news/today.html?id=3" gives
// "today.mht". When that part is empty or has no usable characters, the host without its port is
// used, and "page" after that.
std::string MhtNameForLink(const std::string& link) {
  std::string path = link.substr(0, link.find_first_of("?#"));
  const size_t scheme = path.find("://");
  std::string host = scheme == std::string::npos ? path : path.substr(scheme + 3);
  const size_t slash = host.find('/');
  std::string last;
  if (slash != std::string::npos) {
    last = host.substr(host.rfind('/') + 1);
    host.erase(slash);
  }
  const size_t dot = last.rfind('.');
  if (dot != std::string::npos) last.erase(dot);
  std::string name = PlainName(last);
  if (name.empty()) name = PlainName(host.substr(0, host.find(':')));
  if (name.empty()) name = "page";
  return name + ".mht";
}

FetchResult SavePage(const std::string& link, const std::string& folder, long long deadline,
                     std::string* mhtPath, unsigned long long maxTotalBytes) {
  if (maxTotalBytes == 0) return FetchResult::TooLarge;
  FetchOptions options;
  options.deadline = deadline;
  options.maxBytes = std::min(kDefaultMaxBytes, maxTotalBytes);
  bool pageIsLocal = false;
  options.firstWasLocal = &pageIsLocal;
  std::string page, pageLink;
  FetchResult result = FetchToMemory(link, &page, options, &pageLink);
  if (result != FetchResult::Ok) return result;
  // Relies on the fetch keeping to options.maxBytes, which is at most maxTotalBytes; a larger page
  // would wrap this unsigned difference.
  unsigned long long bytesLeft = maxTotalBytes - page.size();

  // Tested by character because in Shift-JIS the byte of a backslash can also be the second half
  // of a double-byte character, which must not be cut off.
  std::string dir = folder;
  while (common::EndsWithCharSjis(dir, '\\')) dir.pop_back();
  const std::string work = dir + "\\webgrab.tmp";
  CreateDirectory(work.c_str(), nullptr);

  // Fetch each file once, under a name of our own, while the time left
  // holds what comes after (packing, removing the work files): the
  // deadline covers the whole job. Files that are not fetched in time keep
  // their links to the web, and the page says so.
  std::map<std::string, std::string> localNames;
  std::vector<std::string> written;
  unsigned long long fetchedBytes = 0;
  bool cut = false;
  size_t left = 0;  // files not fetched for lack of time
  std::string out;
  size_t copied = 0;
  for (const PageResource& resource : FindPageResources(page)) {
    const std::string absolute = ResolveLink(pageLink, resource.link);
    std::string replacement;
    // `copied` is not moved, so the original link goes out unchanged with the next stretch of
    // text.
    if (absolute.empty()) continue;
    if (resource.anchor) {
      replacement = "\"" + absolute + "\"";
    } else {
      auto known = localNames.find(absolute);
      if (known == localNames.end()) {
        char name[32];
        // Numbered by the links seen, failed ones included, so names do not repeat: when the
        // second file fails, the third is still f003.
        std::snprintf(name, sizeof name, "f%03zu", localNames.size() + 1);
        const std::string local = name + ExtensionOf(absolute);
        FetchOptions fileOptions;
        // The time after the fetching of this file too.
        fileOptions.deadline = deadline - AfterFetchMs(written.size() + 1, fetchedBytes);
        fileOptions.maxBytes = std::min(kDefaultMaxBytes, bytesLeft);
        // A page that did not come from a local address has its files refused from local
        // addresses; a local page may use them.
        fileOptions.refuseLocalAddresses = !pageIsLocal;
        const std::string path = work + "\\" + local;
        // Once set, `cut` stays set: no further file is fetched, though each new link is still
        // recorded and counted.
        if (!cut && NowMs() >= fileOptions.deadline) cut = true;
        bool ok = false;
        if (!cut && bytesLeft > 0) {
          const FetchResult fetched = FetchToFile(absolute, path, fileOptions);
          ok = fetched == FetchResult::Ok;
          if (fetched == FetchResult::Timeout) cut = true;
        }
        // Counts each link once, as this runs only the first time it is seen. The file whose fetch
        // timed out is included; one that failed for another reason before the cut is not.
        if (cut && !ok) ++left;
        if (ok) {
          written.push_back(path);
          const unsigned long long bytes = FileBytes(path);
          fetchedBytes += bytes;
          // The budget stops at 0 instead of wrapping.
          bytesLeft -= std::min(bytesLeft, bytes);
        }
        // An empty name records a failure, so a link used again on the page is not fetched a
        // second time.
        known = localNames.emplace(absolute, ok ? local : std::string()).first;
      }
      // A file that could not be fetched keeps its link to the web.
      replacement = "\"" + (known->second.empty() ? absolute : known->second) + "\"";
    }
    out.append(page, copied, resource.start - copied);
    out += replacement;
    copied = resource.start + resource.length;
  }
  out.append(page, copied, std::string::npos);
  if (left > 0) {
    const size_t wanted = localNames.size();
    std::fprintf(stderr,
                 "webgrab: the time ran out: %zu of the page's %zu files were not saved and keep "
                 "their links to the web\n",
                 left, wanted);
    out = WithCutNote(out, left, wanted);
  }

  const std::string pagePath = work + "\\page.html";
  bool ok = false;
  HANDLE file = CreateFile(pagePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD done = 0;
    // A short write counts as a failure.
    ok = WriteFile(file, out.data(), static_cast<DWORD>(out.size()), &done, nullptr) &&
         done == out.size();
    // CloseHandle stands first so that the handle is closed even when the write failed.
    ok = CloseHandle(file) && ok;
  }
  // Named after the link the fetch returned, the same one the page's relative links are resolved
  // against.
  const std::string target = dir + "\\" + MhtNameForLink(pageLink);
  const std::string partial = work + "\\page.mht";
  if (ok) {
    CMhtPacker packer;
    ok = packer.MakeMhtFromHtml(pagePath.c_str(), partial.c_str(), (work + "\\").c_str(),
                                work.c_str());
  }
  // Only a complete file appears in the folder.
  if (ok) {
    // MoveFile does not replace an existing file, so an earlier one of the same name has to go
    // first.
    DeleteFile(target.c_str());
    ok = MoveFile(partial.c_str(), target.c_str());
  }
  // The work folder goes from its descriptor, a file at a time without
  // looking up each path again (thousands of pictures go in moments).
  platform::fs::DeleteFolderTreeBelow((dir + "\\").c_str(), "webgrab.tmp");
  // Returned only after the clean-up, so a failed job leaves through the same removal of the work
  // folder.
  if (!ok) return FetchResult::WriteError;
  if (mhtPath) *mhtPath = target;
  return FetchResult::Ok;
}

}  // namespace webgrab
