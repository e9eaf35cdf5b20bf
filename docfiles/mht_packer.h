// Packs a local web page and the local files it uses (images, style sheets,
// scripts, sounds, framed pages) into one MHT file (MIME multipart/related):
// each file becomes a base64 part named by a "file:///" location, and the
// page's links are rewritten to those locations. Pages in ISO-2022-JP or
// EUC-JP are converted to Shift-JIS on the way.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace docfiles::detail {
class CFileWriter;
}

class CMhtPacker {
 public:
  // Whether a Windows path names an existing file (not a folder).
  using FileTest = std::function<bool(const std::string& path)>;

  CMhtPacker();

  // Writes the MHT file (created or overwritten) for the page. The work
  // prefix is the caller's work folder ending in "\"; the page is converted
  // in memory, so nothing is left there. `rootFolder` is the folder the page
  // was imported from (the dropped folder, "Z:\site"); links are packed only
  // where they stay inside it. Null or empty means the page's own folder.
  // False only when the MHT file can't be written; a partly written one is
  // then deleted.
  bool MakeMhtFromHtml(const char* pagePath, const char* mhtPath, const char* workPrefix,
                       const char* rootFolder = nullptr);

  // Copies a page, rewriting the local links of its tags to "file:///"
  // locations and appending the files they name to `links` in the order
  // they occur. `pageFolder` is the page's drive and folder ("Z:\site\").
  // A link that leads out of `rootFolder` (empty: the page's folder; a root
  // that doesn't hold the page counts as empty) is left as it stands and its
  // file is never looked at.
  static std::string CollectHtmlLinks(std::string_view pageFolder, std::string_view page,
                                      std::vector<std::string>& links, int charsetCode,
                                      const FileTest& isFile, std::string_view rootFolder = {});

  // The part's Content-Type by the path's extension; for a page (".html",
  // ".htm", ".asp") `charsetCode` receives its detected character set, for
  // other files 0. `charsetCode` may be null.
  static const char* ContentTypeForExtension(const char* path, int* charsetCode);
  static bool IsPageType(const char* contentType);

  // The location as RFC 2047 encoded words ("=?shift_jis?B?...?= "), folded
  // after every 76 base64 characters. Writes at most capacity - 1 bytes and
  // a terminating zero; returns the number of bytes written.
  static std::size_t EncodeMimeWord(const char* text, std::size_t length, char* output,
                                    std::size_t capacity);
  static std::string EncodeMimeWord(std::string_view text);

  // Bytes as base64 lines of 76 characters, each ended by CR LF; an empty
  // input gives a lone CR LF.
  static std::string EncodeBase64Lines(std::string_view data);

  // A page in ISO-2022-JP or EUC-JP converted to Shift-JIS line by line, its
  // meta declaration naming "shift_jis" instead.
  static std::string RewriteJisMetaCharset(std::string_view page);
  static std::string RewriteEucMetaCharset(std::string_view page);

  // Every character outside ASCII as a decimal character reference of its
  // UTF-16 code ("&#12354;").
  static std::string EncodeNonAsciiAsCharRefs(std::string_view text);

  // The "file:///" location of a Windows path.
  static std::string FileLocation(std::string_view path);

 private:
  bool WriteMhtPart(const std::string& path, docfiles::detail::CFileWriter& mht);

  std::vector<std::string> m_written;
  std::string m_rootFolder;
};
