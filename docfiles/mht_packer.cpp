#include "docfiles/mht_packer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/sjis_scan.h"
#include "docfiles/doc_io.h"
#include "docfiles/web_text.h"
#include "platform/text/cp932.h"

namespace {

using docfiles::detail::CFileWriter;

constexpr char kCrLf[] = "\r\n";
constexpr char kBoundaryLine[] = "------=_NextPart_000\r\n";
constexpr std::size_t kMaxTag = 2050;
constexpr std::size_t kBase64LineLength = 76;
constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr char kHeader[] =
    "From: <Quillary html2mht proc.>\r\n"
    "Subject: \r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/related;\r\n"
    "\tboundary=\"----=_NextPart_000\";\r\n"
    "\ttype=\"text/html\"\r\n"
    "\r\n"
    "This is a multi-part message in MIME format.\r\n"
    "\r\n"
    "------=_NextPart_000\r\n";

// Base64 of whole groups of three; the last group padded with "=".
void AppendBase64(std::string& out, const unsigned char* data, std::size_t length) {
  std::size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += kBase64Alphabet[v >> 18];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += kBase64Alphabet[(v >> 6) & 63];
    out += kBase64Alphabet[v & 63];
  }
  if (i < length) {
    std::uint32_t v = data[i] << 16;
    if (i + 1 < length) v |= data[i + 1] << 8;
    out += kBase64Alphabet[v >> 18];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += i + 1 < length ? kBase64Alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
}

// Streams a file's bytes as base64 lines into the MHT file.
class CBase64LineWriter {
 public:
  explicit CBase64LineWriter(CFileWriter& out) : m_out(out) {}

  void Write(const unsigned char* data, std::size_t length) {
    // Carry a partial group of three to the next call.
    while (length > 0) {
      if (m_pendingLength > 0 || length < 3) {
        while (m_pendingLength < 3 && length > 0) {
          m_pending[m_pendingLength++] = *data++;
          --length;
        }
        if (m_pendingLength == 3) {
          Emit(m_pending, 3);
          m_pendingLength = 0;
        }
        continue;
      }
      std::size_t whole = length / 3 * 3;
      Emit(data, whole);
      data += whole;
      length -= whole;
    }
  }

  void Finish() {
    if (m_pendingLength > 0) Emit(m_pending, m_pendingLength);
    m_pendingLength = 0;
    // The body ends with a line end, even an empty one.
    if (m_column > 0 || !m_any) m_out.Write(kCrLf, 2);
  }

 private:
  void Emit(const unsigned char* data, std::size_t length) {
    m_text.clear();
    AppendBase64(m_text, data, length);
    m_any = true;
    std::size_t pos = 0;
    while (pos < m_text.size()) {
      std::size_t n = std::min(kBase64LineLength - m_column, m_text.size() - pos);
      m_out.Write(m_text.data() + pos, n);
      pos += n;
      m_column += n;
      if (m_column == kBase64LineLength) {
        m_out.Write(kCrLf, 2);
        m_column = 0;
      }
    }
  }

  CFileWriter& m_out;
  std::string m_text;
  unsigned char m_pending[3] = {};
  std::size_t m_pendingLength = 0;
  std::size_t m_column = 0;
  bool m_any = false;
};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && FindNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

// Splits a Windows path at its "\" separators, skipping the trail bytes of
// double-byte characters.
std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < path.size();) {
    const std::size_t n = common::CharLengthAt(path, i);
    if (n == 1 && path[i] == '\\') {
      parts.emplace_back();
    } else {
      parts.back().append(path.substr(i, n));
    }
    i += n;
  }
  return parts;
}

// Replaces one single-byte character by another outside double-byte ones.
std::string ReplaceSingleByte(std::string_view text, char from, char to) {
  std::string out(text);
  for (std::size_t i = common::FindSjis(out, from); i != std::string::npos;
       i = common::FindSjis(out, from, i + 1)) {
    out[i] = to;
  }
  return out;
}

// The folder a page lives in, split into the part that can't be climbed out
// of ("Z:" or "\\server\share") and the folders below it. Links stay within
// the first `m_keep` folders: the tree the page was imported from.
struct PageFolder {
  std::string m_root;
  std::vector<std::string> m_folders;
  std::size_t m_keep = 0;
};

PageFolder SplitPageFolder(std::string_view folder) {
  PageFolder result;
  std::vector<std::string> parts = SplitPath(folder);
  std::size_t first = 1;
  if (parts.size() >= 4 && parts[0].empty() && parts[1].empty()) {
    result.m_root = "\\\\" + parts[2] + "\\" + parts[3];
    first = 4;
  } else {
    result.m_root = parts[0];
  }
  for (std::size_t i = first; i < parts.size(); ++i) {
    if (!parts[i].empty()) result.m_folders.push_back(parts[i]);
  }
  result.m_keep = result.m_folders.size();
  return result;
}

bool SameDriveOrShare(const std::string& a, const std::string& b) {
  return a.size() == b.size() && (a.empty() || FindNoCase(a, b) == 0);
}

// Whether the folder `root` holds `folder` (or is it).
bool FolderHolds(std::string_view root, std::string_view folder) {
  const PageFolder top = SplitPageFolder(root);
  const PageFolder inner = SplitPageFolder(folder);
  if (!SameDriveOrShare(top.m_root, inner.m_root) ||
      top.m_folders.size() > inner.m_folders.size()) {
    return false;
  }
  return std::equal(top.m_folders.begin(), top.m_folders.end(), inner.m_folders.begin());
}

// The page's folder, whose links may climb up to `root` when that folder
// holds the page; else up to the page's own folder.
PageFolder SplitPageFolder(std::string_view folder, std::string_view root) {
  PageFolder result = SplitPageFolder(folder);
  if (!root.empty() && FolderHolds(root, folder)) result.m_keep = SplitPageFolder(root).m_keep;
  return result;
}

std::string FolderOf(const std::string& path) {
  return path.substr(0, path.size() - SplitPath(path).back().size());
}

// The full path a relative link names, or "" when it climbs out of the
// tree the page was imported from (a page could otherwise pack any file the
// user can read): such a link is left as it is.
std::string ResolveRelativeLink(const PageFolder& base, std::string_view value) {
  std::vector<std::string> folders = base.m_folders;
  for (const std::string& part : SplitPath(ReplaceSingleByte(value, '/', '\\'))) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (folders.size() <= base.m_keep) return {};
      folders.pop_back();
      continue;
    }
    folders.push_back(part);
  }
  if (folders.empty()) return {};
  std::string path = base.m_root;
  for (const std::string& f : folders) {
    path += '\\';
    path += f;
  }
  return path;
}

bool IsLinkWhiteSpace(unsigned char c) { return c <= 0x20 || c >= 0x80; }

// Rewrites the local link of one tag; returns the tag unchanged when it has
// none that names an existing file.
std::string RewriteTag(const std::string& tag, const PageFolder& folder,
                       std::vector<std::string>& links, int charsetCode,
                       const CMhtPacker::FileTest& isFile) {
  if (StartsWithNoCase(tag, "<a ")) return tag;  // anchors are not packed
  int attr = FindNoCase(tag, "src");
  std::size_t pos = 0;
  if (attr >= 0) {
    pos = static_cast<std::size_t>(attr) + 3;
  } else if ((attr = FindNoCase(tag, "href")) >= 0) {
    pos = static_cast<std::size_t>(attr) + 4;
  } else {
    return tag;
  }
  auto skipSpace = [&] {
    while (pos < tag.size() && IsLinkWhiteSpace(static_cast<unsigned char>(tag[pos]))) ++pos;
  };
  skipSpace();
  if (pos >= tag.size() || tag[pos] != '=') return tag;
  ++pos;
  skipSpace();
  if (pos >= tag.size()) return tag;

  const std::size_t oldStart = pos;
  std::string value;
  bool quoted = tag[pos] == '"';
  std::size_t oldEnd;
  if (quoted) {
    std::size_t close = tag.find('"', pos + 1);
    if (close == std::string::npos) return tag;
    value = tag.substr(pos + 1, close - pos - 1);
    oldEnd = close + 1;
  } else {
    std::size_t end = pos;
    while (end < tag.size() && !IsLinkWhiteSpace(static_cast<unsigned char>(tag[end]))) ++end;
    value = tag.substr(pos, end - pos);
    oldEnd = end;
  }
  if (value.empty()) return tag;
  if (StartsWithNoCase(value, "http:") || StartsWithNoCase(value, "ftp:") ||
      StartsWithNoCase(value, "file://") ||
      (value.size() >= 3 && value[1] == ':' && value[2] == '\\')) {
    return tag;
  }
  std::string path = ResolveRelativeLink(folder, value);
  if (path.empty() || !isFile(path)) return tag;
  links.push_back(path);

  std::string location = CMhtPacker::FileLocation(path);
  // Pages that aren't Shift-JIS carry the location's non-ASCII characters as
  // character references, which every HTML parser reads whatever the page's
  // encoding.
  if (charsetCode == HTML_CHARSET_PLAIN || charsetCode == HTML_CHARSET_UTF8) {
    location = CMhtPacker::EncodeNonAsciiAsCharRefs(location);
  }
  const std::string newValue = "\"" + location + "\"";
  const std::string oldValue = tag.substr(oldStart, oldEnd - oldStart);
  if (!quoted) {
    // An unquoted value may be a fragment of other text in the tag (a
    // one-letter file name in "img"); only the attribute's own value changes.
    return tag.substr(0, oldStart) + newValue + tag.substr(oldEnd);
  }
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = tag.find(oldValue, from)) != std::string::npos;
       from = at + oldValue.size()) {
    out.append(tag, from, at - from);
    out += newValue;
  }
  out.append(tag, from, std::string::npos);
  return out;
}

// Converts a page line by line and names Shift-JIS in its meta declaration.
template <typename Convert>
std::string RewritePage(std::string_view page, Convert convert,
                        std::initializer_list<std::string_view> names, bool needsEuc) {
  std::string out;
  out.reserve(page.size());
  std::vector<char> buffer;
  while (!page.empty()) {
    std::size_t end = page.find('\n');
    std::string_view line = page.substr(0, end == std::string_view::npos ? page.size() : end + 1);
    page.remove_prefix(line.size());
    buffer.assign(line.size() + 2, '\0');
    convert(line.data(), line.size(), buffer.data(), buffer.size());
    std::string converted(buffer.data());
    if (FindNoCase(converted, "<meta") >= 0 && FindNoCase(converted, "charset") >= 0 &&
        (!needsEuc || FindNoCase(converted, "euc") >= 0)) {
      for (std::string_view name : names) {
        int at = FindNoCase(converted, name);
        if (at >= 0) {
          converted.replace(static_cast<std::size_t>(at), name.size(), "shift_jis");
          break;
        }
      }
    }
    out += converted;
  }
  return out;
}

bool IsExistingFileDefault(const std::string& path) {
  return docfiles::detail::IsExistingFile(path.c_str());
}

}  // namespace

CMhtPacker::CMhtPacker() = default;

std::string CMhtPacker::FileLocation(std::string_view path) {
  return "file:///" + ReplaceSingleByte(path, '\\', '/');
}

const char* CMhtPacker::ContentTypeForExtension(const char* path, int* charsetCode) {
  if (charsetCode) *charsetCode = 0;
  std::string_view p(path);
  std::size_t slash = common::FindLastSjis(p, '\\');
  std::size_t dot = p.rfind('.');
  std::string_view ext =
      dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)
          ? std::string_view()
          : p.substr(dot);
  auto is = [&](std::string_view e) { return ext.size() == e.size() && FindNoCase(ext, e) == 0; };
  if (is(".html") || is(".htm") || is(".asp")) {
    if (charsetCode) *charsetCode = DetectHtmlCharset(path);
    return "text/html";
  }
  if (is(".css")) return "text/css";
  if (is(".gif")) return "image/gif";
  if (is(".jpeg") || is(".jpg")) return "image/jpeg";
  if (is(".png")) return "image/png";
  if (is(".bmp")) return "image/bmp";
  if (is(".au")) return "audio/au";
  if (is(".wav")) return "audio/wav";
  if (is(".js")) return "application/x-javascript";
  return "none/none";
}

bool CMhtPacker::IsPageType(const char* contentType) {
  return std::strcmp(contentType, "text/html") == 0;
}

std::string CMhtPacker::EncodeMimeWord(std::string_view text) {
  std::string b64;
  AppendBase64(b64, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  std::string out = "=?shift_jis?B?";
  for (std::size_t pos = 0; pos < b64.size(); pos += kBase64LineLength) {
    if (pos > 0) out += "?=\r\n\t=?shift_jis?B?";
    out.append(b64, pos, kBase64LineLength);
  }
  out += "?= ";
  return out;
}

std::size_t CMhtPacker::EncodeMimeWord(const char* text, std::size_t length, char* output,
                                       std::size_t capacity) {
  if (capacity == 0) return 0;
  std::string words = EncodeMimeWord(std::string_view(text, length));
  std::size_t n = std::min(words.size(), capacity - 1);
  std::memcpy(output, words.data(), n);
  output[n] = '\0';
  return n;
}

std::string CMhtPacker::EncodeBase64Lines(std::string_view data) {
  std::string b64;
  AppendBase64(b64, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  std::string out;
  for (std::size_t pos = 0; pos < b64.size(); pos += kBase64LineLength) {
    out.append(b64, pos, kBase64LineLength);
    out += kCrLf;
  }
  if (b64.empty()) out = kCrLf;
  return out;
}

std::string CMhtPacker::RewriteJisMetaCharset(std::string_view page) {
  return RewritePage(page, JisToSjis, {"iso-2022-jp"}, false);
}

std::string CMhtPacker::RewriteEucMetaCharset(std::string_view page) {
  return RewritePage(page, EucToSjis, {"x-euc-jp", "x-euc", "euc-jp"}, true);
}

std::string CMhtPacker::EncodeNonAsciiAsCharRefs(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += text[i];
      continue;
    }
    std::size_t n = common::CharLengthAt(text, i);
    std::optional<std::string> utf8 = platform::text::ToUtf8(text.substr(i, n));
    if (!utf8 || utf8->empty()) {
      out.append(text.substr(i, n));
    } else {
      // Shift-JIS characters all lie in the Basic Multilingual Plane.
      const auto* u = reinterpret_cast<const unsigned char*>(utf8->data());
      unsigned code = u[0] < 0xE0 ? ((u[0] & 0x1F) << 6) | (u[1] & 0x3F)
                                  : ((u[0] & 0x0F) << 12) | ((u[1] & 0x3F) << 6) | (u[2] & 0x3F);
      char ref[16];
      std::snprintf(ref, sizeof(ref), "&#%u;", code);
      out += ref;
    }
    i += n - 1;
  }
  return out;
}

std::string CMhtPacker::CollectHtmlLinks(std::string_view pageFolder, std::string_view page,
                                         std::vector<std::string>& links, int charsetCode,
                                         const FileTest& isFile, std::string_view rootFolder) {
  const PageFolder folder = SplitPageFolder(pageFolder, rootFolder);
  std::string out;
  out.reserve(page.size() + 256);
  std::size_t i = 0;
  while (i < page.size()) {
    if (page[i] != '<') {
      std::size_t next = page.find('<', i);
      if (next == std::string_view::npos) next = page.size();
      out.append(page.substr(i, next - i));
      i = next;
      continue;
    }
    // A tag runs to its ">"; one without a ">" in its first 2050 bytes is cut
    // there, and the rest is read on as text.
    std::size_t limit = std::min(page.size(), i + kMaxTag);
    std::size_t close = page.substr(0, limit).find('>', i);
    std::size_t end = close == std::string_view::npos ? limit : close + 1;
    out += RewriteTag(std::string(page.substr(i, end - i)), folder, links, charsetCode, isFile);
    i = end;
  }
  return out;
}

bool CMhtPacker::WriteMhtPart(const std::string& first, CFileWriter& mht) {
  // Depth first, in the order the links occur: a framed page's own files
  // follow it.
  std::vector<std::string> pending{first};
  while (!pending.empty()) {
    std::string path = std::move(pending.back());
    pending.pop_back();
    bool done = false;
    for (const std::string& w : m_written) {
      if (w == path) {
        done = true;
        break;
      }
    }
    if (done) continue;

    int charset = 0;
    const char* type = ContentTypeForExtension(path.c_str(), &charset);
    std::string head = "Content-Type: ";
    head += type;
    head += "\r\nContent-Transfer-Encoding: base64\r\nContent-Location: ";
    head += EncodeMimeWord(FileLocation(path));
    head += "\r\n\r\n";
    mht.Write(head.data(), head.size());
    m_written.push_back(path);

    CBase64LineWriter body(mht);
    if (!IsPageType(type)) {
      docfiles::detail::CFileReader in;
      if (in.Open(path.c_str())) {
        std::vector<unsigned char> chunk(57 * 1024);
        std::size_t got = 0;
        while ((got = in.Read(chunk.data(), chunk.size())) > 0) body.Write(chunk.data(), got);
      }
      body.Finish();
    } else {
      std::string page;
      docfiles::detail::ReadWholeFile(path.c_str(), page);
      if (charset == HTML_CHARSET_JIS) {
        page = RewriteJisMetaCharset(page);
      } else if (charset == HTML_CHARSET_EUC) {
        page = RewriteEucMetaCharset(page);
      }
      std::string folder = FolderOf(path);
      std::vector<std::string> links;
      page = CollectHtmlLinks(folder, page, links, charset, IsExistingFileDefault, m_rootFolder);
      body.Write(reinterpret_cast<const unsigned char*>(page.data()), page.size());
      body.Finish();
      for (auto it = links.rbegin(); it != links.rend(); ++it) pending.push_back(*it);
    }
    mht.Write("\r\n", 2);
    mht.Write(kBoundaryLine, sizeof(kBoundaryLine) - 1);
  }
  return !mht.Failed();
}

bool CMhtPacker::MakeMhtFromHtml(const char* pagePath, const char* mhtPath,
                                 const char* /*workPrefix*/, const char* rootFolder) {
  CFileWriter mht;
  if (!mht.Create(mhtPath, false)) return false;
  mht.Write(kHeader, sizeof(kHeader) - 1);
  m_written.clear();
  // Framed pages climb no higher than the page itself may.
  m_rootFolder = FolderOf(pagePath);
  if (rootFolder && *rootFolder && FolderHolds(rootFolder, m_rootFolder)) m_rootFolder = rootFolder;
  WriteMhtPart(pagePath, mht);
  m_written.clear();
  if (mht.Close()) return true;
  // A file cut short by a failed write is no MHT file.
  docfiles::detail::DeleteFileForced(mhtPath);
  return false;
}
