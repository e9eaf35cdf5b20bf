// The request queues and the reading of what a request names.
#include "app/requests.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/name_rules.h"
#include "common/sjis_scan.h"
#include "platform/fs/fileapi.h"
#include "platform/registry/ini.h"
#include "store/folder_names.h"

// Resets all six sources that NextRequestKind tests, so Empty() holds afterwards. A new kind of
// request has to be added in both places.
void RequestQueues::Clear() {
  hotScan = 0;
  convert.clear();
  importIni.clear();
  commandLine.clear();
  url.clear();
  scannerButton = 0;
}

// Derived from NextRequestKind, so the two can't disagree about whether work is left.
bool RequestQueues::Empty() const { return NextRequestKind(*this) == RequestKind::None; }

RequestQueues& TheRequestQueues() {
  static RequestQueues queues;
  return queues;
}

// The order of the tests is the priority: with both a conversion and a link waiting, Convert is
// returned. Nothing is removed here, so the same kind comes back until its entry is taken or its
// flag cleared.
RequestKind NextRequestKind(const RequestQueues& q) {
  if (q.hotScan) return RequestKind::HotScan;
  if (!q.convert.empty()) return RequestKind::Convert;
  if (!q.importIni.empty()) return RequestKind::ImportIni;
  if (!q.commandLine.empty()) return RequestKind::CommandLine;
  if (!q.url.empty()) return RequestKind::Url;
  if (q.scannerButton) return RequestKind::ScannerButton;
  return RequestKind::None;
}

// An empty queue gives an empty string, which looks the same as a queued empty entry; a caller
// that must tell them apart checks the queue first.
std::string TakeFirst(std::deque<std::string>& queue) {
  if (queue.empty()) return {};
  std::string first = std::move(queue.front());
  queue.pop_front();
  return first;
}

// ---- command lines ----

bool IsCommandLineSwitch(const std::string& argument) {
  // "/web" passes; a lone "/" and a path such as "/home/a", with its second slash, do not.
  if (argument.size() < 2 || argument[0] != '/') return false;
  // "/" is never the second byte of a double-byte character; a backslash
  // may be, so it is looked for character by character.
  return argument.find('/', 1) == std::string::npos &&
         common::FindSjis(argument, '\\', 1) == std::string::npos;
}

// ---- import descriptions ----

std::string ImportIniFileName(const std::string& entry) {
  // "/Import " is eight characters long.
  if (entry.size() <= 8) return {};
  const std::string rest = entry.substr(8);
  if (rest[0] == '"') {
    const size_t close = rest.find('"', 1);
    // The opening quote is at index 0, so the length is close - 1: for "a b.ini" in quotes, close
    // is 8 and 7 characters are taken. Without a closing quote the whole remainder counts as the
    // name.
    return rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  return rest.substr(0, rest.find(' '));
}

bool IsSafeImportName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Refuses two dots anywhere, so "a..b" fails as well.
  if (name.find("..") != std::string::npos) return false;
  // Path separators, drive colons and the other characters a file name may
  // not hold (double-byte aware, so a trail byte 0x5C is no separator).
  if (CheckFileNameChars(name) != 0) return false;
  for (size_t i = 0; i < name.size(); i += common::CharLengthAt(name, i)) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

namespace {

// The buffer is one byte larger than the size passed on and starts zeroed, so the text is
// terminated even when a long value is cut.
std::string ReadIniString(const std::string& ini, const std::string& section,
                          const std::string& key, const char* fallback, DWORD size) {
  std::vector<char> buffer(size + 1, '\0');
  GetPrivateProfileString(section.c_str(), key.c_str(), fallback, buffer.data(), size, ini.c_str());
  return buffer.data();
}

std::string Numbered(const char* prefix, int n) {
  char text[64];
  std::snprintf(text, sizeof text, "%s%d", prefix, n);
  return text;
}

}  // namespace

// *app is filled in even when the result is false, so the result must be checked before the name
// is used.
bool ReadImportAppName(const std::string& iniPath, std::string* app) {
  *app = ReadIniString(iniPath, "Command", "App", "他のアプリケーション", 260);
  // The name begins the name of the folder the import makes, which the
  // desktop's folder tree must list.
  return IsSafeImportName(*app) && IsListedFolderName(*app + "からのインポート");
}

// With object 2, first 1 and count 3 this reads ItemTitle1 to ItemTitle3 of section ImportObj2. A
// refused name ends the reading at once and leaves the earlier entries in *items, so they count
// only when true is returned.
bool ReadImportItems(const std::string& iniPath, int object, int first, int count,
                     ImportItems* items) {
  const std::string section = Numbered("ImportObj", object);
  items->stackTitle = ReadIniString(iniPath, section, "StackTitle", "", 1024);
  if (items->stackTitle.empty()) items->stackTitle = "無題";
  items->files.clear();
  items->attached.clear();
  items->titles.clear();
  for (int m = first; m < first + count; ++m) {
    const std::string title = ReadIniString(iniPath, section, Numbered("ItemTitle", m), "", 1024);
    const std::string ext = ReadIniString(iniPath, section, Numbered("ItemExt", m), "", 1024);
    const std::string attachedExt =
        ReadIniString(iniPath, section, Numbered("ItemAttachedExt", m), "", 1024);
    const std::string file = title + "." + ext;
    // The title is checked by itself too: a missing one is empty, but with its extension would
    // become a name like ".pdf".
    if (!IsSafeImportName(title) || !IsSafeImportName(file)) return false;
    std::string attached;
    if (!attachedExt.empty()) {
      attached = title + "." + attachedExt;
      if (!IsSafeImportName(attached)) return false;
    }
    items->files.push_back(file);
    // Pushed even when empty, so that one index fits files, attached and titles alike.
    items->attached.push_back(attached);
    items->titles.push_back(title);
  }
  return true;
}

// ---- scanner hand-off ----

bool ReadScannerHandoff(const std::string& path, std::vector<std::string>* files,
                        std::string* title) {
  // Keeps size() - 4 below from wrapping around on a short path.
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (ext != ".INI") return false;
  const DWORD attributes = GetFileAttributes(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return false;
  }
  if (ReadIniString(path, "INFO", "Application", "", 1024) != "ScanSnap Manager") return false;
  const int count = static_cast<int>(GetPrivateProfileInt("FILES", "FileCount", 0, path.c_str()));
  // *files and *title stay untouched on every false return, since all checks come before this.
  files->clear();
  for (int i = 1; i <= count; ++i) {
    // Entries count from 1. Empty ones are skipped, so *files may hold fewer than FileCount names.
    std::string file = ReadIniString(path, "FILES", Numbered("File", i), "", 1024);
    if (!file.empty()) files->push_back(std::move(file));
  }
  // The name without its folder and its last four characters.
  size_t start = 0;
  // Goes by whole characters, so a trail byte 0x5C is not taken for a separator. For
  // "C:\in\scan1.ini" start ends at 6, and 15 - 4 - 6 leaves the five characters "scan1".
  for (size_t i = 0; i < path.size(); i += common::CharLengthAt(path, i)) {
    const char c = path[i];
    if (c == '\\' || c == '/' || c == ':') start = i + 1;
  }
  *title = path.substr(start, path.size() - 4 - start);
  return true;
}

// ---- links ----

std::string LinkLastComponent(const std::string& link) {
  std::string text = link.substr(0, link.find_first_of("?#"));
  const size_t slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

// The query is not cut off here, so "a.png?x=1" is no image link, while "A.JPEG" is and gives
// ".jpeg". *ext is set only on success.
bool IsImageLink(const std::string& link, std::string* ext) {
  const std::string last = link.substr(link.rfind('/') + 1);
  const size_t dot = last.rfind('.');
  if (dot == std::string::npos) return false;
  std::string found = last.substr(dot);
  for (char& c : found) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* image : {".png", ".gif", ".tif", ".bmp", ".jpg", ".jpeg"}) {
    if (found == image) {
      if (ext) *ext = found;
      return true;
    }
  }
  return false;
}

// Decodes before checking, so "%2e%2e" is refused as "..". An empty result means the link offers
// no usable name.
std::string SafeFileNameFromLink(const std::string& link) {
  const std::string last = LinkLastComponent(link);
  std::string name;
  for (size_t i = 0; i < last.size(); ++i) {
    // Both digits must be present, else the "%" stays as it is. Decoding is done once: "%2520"
    // becomes "%20", not a blank.
    if (last[i] == '%' && i + 2 < last.size() &&
        std::isxdigit(static_cast<unsigned char>(last[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(last[i + 2]))) {
      name += static_cast<char>(std::stoi(last.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      name += last[i];
    }
  }
  return IsSafeImportName(name) ? name : std::string();
}

bool IsFetchableLink(const std::string& link) {
  std::string scheme = link.substr(0, link.find(':'));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return (scheme == "http" || scheme == "https") && link.find("://") == scheme.size();
}

std::string PageSaverParameters(const std::string& folder, const std::string& link) {
  std::string encoded;
  for (const char c : link) {
    const auto u = static_cast<unsigned char>(c);
    // A quote or blank would break up the quoted argument; a blank becomes "%20". "%" itself is
    // left alone, so escapes already in the link are not encoded twice.
    if (c == '"' || c == '\\' || c == ' ' || u < 0x20 || u == 0x7F) {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", u);
      encoded += escape;
    } else {
      encoded += c;
    }
  }
  // A backslash right before the closing quote would escape it.
  std::string dir = folder;
  while (common::EndsWithCharSjis(dir, '\\')) dir.pop_back();
  return "/save \"" + dir + "\" \"" + encoded + "\"";
}

std::string DetectImageExtension(const std::string& h) {
  // The length is passed in because some signatures contain a zero byte, where strlen would stop.
  // A header shorter than the signature does not match.
  auto starts = [&](const char* magic, size_t n) {
    return h.size() >= n && std::memcmp(h.data(), magic, n) == 0;
  };
  if (starts("\x89PNG\r\n\x1a\n", 8)) return ".png";
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return ".gif";
  // The two byte orders of TIFF.
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return ".tif";
  if (starts("BM", 2)) return ".bmp";
  if (starts("\xFF\xD8\xFF", 3)) return ".jpg";
  return {};
}

// The bytes outrank the declared type: a PNG sent as "text/html" still gives ".png". Only without
// an image signature do the type, and then the first visible character, decide.
std::string DetectFetchedExtension(const std::string& header, const std::string& contentType) {
  const std::string image = DetectImageExtension(header);
  if (!image.empty()) return image;
  // Drops parameters, so "text/html; charset=utf-8" compares as "text/html".
  std::string type = contentType.substr(0, contentType.find(';'));
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (type == "text/html" || type == "application/xhtml+xml") return ".htm";
  // Steps over a UTF-8 byte order mark, which would otherwise hide the "<" looked for below.
  size_t first = header.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  while (first < header.size() && std::isspace(static_cast<unsigned char>(header[first]))) ++first;
  return first < header.size() && header[first] == '<' ? ".htm" : std::string();
}
