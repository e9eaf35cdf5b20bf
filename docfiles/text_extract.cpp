/*
 * Pulls plain CP932 text out of documents. DocumentText picks a reader by the name's ending: mail
 * archives are split into numbered HTML parts, HTML is converted line by line, plain text and
 * memos are read directly, and the rest goes through the media service. MhtText and HtmlText pass
 * intermediate files through a temporary folder, which must exist while the converters run.
 * Utf8TextToCp932 turns UTF-8 results into CP932 and replaces characters that have no form there.
 * The two Extract functions at the end deliver the text to a file or a string.
 */
#include "text_extract.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "docfiles/memo_file.h"
#include "docfiles/web_text.h"
#include "platform/fs/file_handle.h"
#include "platform/fs/path_map.h"
#include "platform/media/media.h"
#include "platform/text/cp932.h"

namespace {

namespace media = platform::media;

constexpr std::size_t kLineBytes = 2047;  // the longest line read at once
// Room for four output bytes per byte of a 2047-byte line and a closing zero (4 * 2047 + 1 =
// 8189).
constexpr std::size_t kConvertBytes = 8192;

// False for a null or empty path, so the callers need no check of their own.
bool Posix(const char* windowsPath, std::string& posix) {
  return windowsPath && *windowsPath && platform::fs::ToPosixPath(windowsPath, posix);
}

// Reads lines of at most kLineBytes bytes, each with its line end when it
// has one, as a C text stream would.
class LineReader {
 public:
  // Only a regular file is read: a pipe's opening would wait for a writer.
  explicit LineReader(const std::string& posixPath)
      : m_file(std::fopen(platform::fs::CRegularFileName(posixPath).Name().c_str(), "rb")) {}
  ~LineReader() {
    if (m_file) std::fclose(m_file);
  }
  bool IsOpen() const { return m_file != nullptr; }
  bool Next(std::string& line) {
    // One byte more than the limit, for the zero fgets adds. A longer line arrives in several
    // pieces, the earlier ones without a line end.
    char buffer[kLineBytes + 1];
    if (!m_file || !std::fgets(buffer, sizeof buffer, m_file)) return false;
    // The length is measured with strlen, so a zero byte inside a line hides the rest of that
    // line.
    line.assign(buffer, std::strlen(buffer));
    // Text mode: CR LF reads as LF.
    if (line.size() >= 2 && line[line.size() - 2] == '\r' && line.back() == '\n') {
      line.erase(line.size() - 2, 1);
    }
    return true;
  }
  void Rewind() {
    if (m_file) std::rewind(m_file);
  }

 private:
  FILE* m_file;
};

std::string ExtensionUpper(const std::string& path) {
  // "/" is never a trail byte, so it may be searched for directly.
  std::string name = common::FileNameOfPath(path);
  name.erase(0, name.rfind('/') + 1);
  // Looked for after the folder has been cut off, so a dot in a folder name doesn't count. A name
  // without a dot is returned whole: "readme" gives "README".
  std::size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? name : name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return ext;
}

bool WriteFile(const std::string& posix, const std::string& data) {
  std::ofstream out(posix, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  // Closing flushes the buffer, so a write that fails this late still shows in the state tested
  // next.
  out.close();
  return static_cast<bool>(out);
}

bool ReadFile(const std::string& posix, std::string& data) {
  const platform::fs::CRegularFileName file(posix);
  std::ifstream in(file.Name(), std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  data = s.str();
  return true;
}

std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Carriage returns are dropped, and each line feed or form feed writes a full pair, so
    // "a\r\nb\fc" becomes "a\r\nb\r\nc" with no doubled returns.
    if (c == '\r') continue;
    if (c == '\n' || c == '\f') {
      out += "\r\n";
      continue;
    }
    out += c;
  }
  return out;
}

// A plain text file in the program's code page: Shift-JIS and ASCII stay as
// they are, other character sets are converted.
bool PlainTextToCp932(const std::string& bytes, std::string& text) {
  std::string charset = media::DetectCharset(bytes);
  std::string upper = charset;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // When no character set is detected, the bytes stay as they are, like Shift-JIS.
  if (upper.empty() || upper == "ASCII" || upper == "SHIFT_JIS" || upper == "CP932" ||
      upper == "WINDOWS-31J") {
    text = bytes;
    return true;
  }
  std::string utf8;
  if (upper == "UTF-8") {
    utf8 = bytes;
    if (utf8.rfind("\xEF\xBB\xBF", 0) == 0) utf8.erase(0, 3);
  } else if (!media::ConvertToUtf8(bytes, charset, utf8)) {
    // A character set that can't be converted isn't an error either: the raw bytes are handed on.
    text = bytes;
    return true;
  }
  text = Utf8TextToCp932(utf8);
  return true;
}

// Text of the formats the media service reads, in UTF-8.
bool OutsideText(const std::string& posix, const std::string& ext, std::string& utf8) {
  if (ext == "PDF") {
    media::PdfFile pdf;
    return pdf.Open(posix) == media::Status::kOk && pdf.Text(utf8) == media::Status::kOk;
  }
  static const char* const kPackages[] = {"DOCX", "DOCM", "DOTX", "XLSX", "XLSM", "PPTX", "PPTM",
                                          "PPSX", "ODT",  "ODS",  "ODP",  "OTT",  "SXW"};
  for (const char* p : kPackages)
    if (ext == p) return media::ExtractPackageText(posix, utf8) == media::Status::kOk;
  static const char* const kBinary[] = {"DOC", "DOT", "XLS", "XLT", "PPT", "PPS", "POT"};
  for (const char* b : kBinary)
    if (ext == b) return media::ExtractBinaryOfficeText(posix, utf8) == media::Status::kOk;
  // A file of another name may still be a package (a renamed document).
  return media::ExtractPackageText(posix, utf8) == media::Status::kOk;
}

// Keeps the text outside tags; the tag state carries over lines.
std::string StripTags(const char* line, bool& inTag) {
  // A tag cut by a line end is closed on a later line: "<a" and then "href=x>y" keeps just "y".
  // The codes of '<' and '>' are never trail bytes in Shift-JIS, so scanning byte by byte can't
  // split a double-byte character.
  std::string kept;
  for (const char* p = line; *p; ++p) {
    char c = *p;
    if (!inTag) {
      if (c == '\r' || c == '\n') continue;
      if (c == '<') {
        inTag = true;
        continue;
      }
      kept += c;
    } else if (c == '>') {
      inTag = false;
    }
  }
  return kept;
}

// Trims ASCII blanks and the ideographic space at both ends, stepping over
// double-byte characters whole.
std::string TrimSjis(const std::string& text) { return TrimSjisBlanks(text, " \t\v\f"); }

class TempFolder : public platform::fs::CTempWorkFolder {
 public:
  TempFolder() : CTempWorkFolder("quillary-text-") {}
};

bool MhtText(const std::string& documentWin, std::string& text) {
  // Each extraction has a folder of its own, so two never share part files.
  TempFolder work;
  std::string folderWin;
  if (work.Path().empty() || !platform::fs::ToWindowsPath(work.Path(), folderWin)) return false;
  if (!SplitMhtToHtmlParts(documentWin.c_str(), folderWin.c_str())) return false;
  std::vector<std::pair<int, std::string>> parts;
  for (const std::string& name : platform::fs::PosixFolderNames(work.Path())) {
    // The number in the name decides the order: sorted as text, "10.htm" would come before
    // "2.htm".
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".htm") == 0)
      parts.emplace_back(std::atoi(name.c_str()), name);
  }
  std::sort(parts.begin(), parts.end());
  text.clear();
  for (const auto& [number, name] : parts) {
    std::string partWin = folderWin + "\\" + name;
    std::string txtWin = partWin.substr(0, partWin.size() - 4) + ".txt";
    std::string txtPosix, content;
    // A part that can't be converted or read is left out, and the others still count.
    if (ConvertHtmlToText(partWin.c_str(), txtWin.c_str()) && Posix(txtWin.c_str(), txtPosix) &&
        ReadFile(txtPosix, content))
      text += content;
  }
  return true;
}

bool HtmlText(const std::string& documentWin, std::string& text) {
  TempFolder work;
  std::string folderWin;
  if (work.Path().empty() || !platform::fs::ToWindowsPath(work.Path(), folderWin)) return false;
  std::string outWin = folderWin + "\\page.txt";
  return ConvertHtmlToText(documentWin.c_str(), outWin.c_str()) &&
         ReadFile(work.Path() + "/page.txt", text);
}

// The text of any document, in CP932.
bool DocumentText(const char* documentPath, std::string& text) {
  text.clear();
  std::string posix;
  if (!Posix(documentPath, posix) || !platform::fs::IsPosixRegularFile(posix)) return false;
  const std::string ext = ExtensionUpper(documentPath);
  if (ext == "MHT" || ext == "MHTML" || ext == "EML") return MhtText(documentPath, text);
  if (ext == "HTML" || ext == "HTM") return HtmlText(documentPath, text);
  if (ext == "TXT" || ext == "TEXT" || ext == "CSV") {
    std::string bytes;
    return ReadFile(posix, bytes) && PlainTextToCp932(bytes, text);
  }
  if (ext == "QXMEMO") {
    MemoRecord memo;
    if (!ReadMemoFile(documentPath, memo)) return false;
    text = memo.m_text;
    return true;
  }
  // An ending that no branch above knows also comes here; OutsideText then tries the file as a
  // package.
  std::string utf8;
  if (!OutsideText(posix, ext, utf8)) return false;
  text = WithCrLf(Utf8TextToCp932(utf8));
  return true;
}

}  // namespace

std::string PlainTextBytesToCp932(const std::string& bytes) {
  std::string text;
  PlainTextToCp932(bytes, text);
  return text;
}

namespace {

// Typographic characters that documents (PDFs above all) use and that have
// no Shift-JIS form, with the nearest character that has one (UTF-8 bytes);
// an empty substitute drops the character (it is invisible).
std::string_view TextSubstitute(std::string_view utf8Char) {
  static const struct {
    std::string_view from, to;
  } kSubstitutes[] = {
      {"\xE2\x80\xA2", "\xE3\x83\xBB"},  // bullet: katakana middle dot
      {"\xE2\x88\x99", "\xE3\x83\xBB"},  // bullet operator
      {"\xC2\xB7", "\xE3\x83\xBB"},      // middle dot
      {"\xE2\x80\xA7", "\xE3\x83\xBB"},  // hyphenation point
      {"\xE2\x97\xA6", "\xE2\x97\x8B"},  // white bullet: white circle
      {"\xE2\x80\x93", "-"},             // en dash
      {"\xE2\x80\x94", "\xE2\x80\x95"},  // em dash: the horizontal bar Shift-JIS has
      {"\xE2\x80\x91", "-"},             // non-breaking hyphen
      {"\xE2\x81\x83", "-"},             // hyphen bullet
      {"\xC2\xA0", " "},                 // no-break space
      {"\xE2\x80\x89", " "},             // thin space
      {"\xEF\xAC\x81", "fi"},            // ligatures
      {"\xEF\xAC\x82", "fl"},
      {"\xEF\xAC\x80", "ff"},
      {"\xC2\xAD", ""},      // soft hyphen
      {"\xE2\x80\x8B", ""},  // zero width space
      {"\xEF\xBB\xBF", ""},  // byte order mark
  };
  for (const auto& s : kSubstitutes)
    if (s.from == utf8Char) return s.to;
  // The question mark is plain ASCII, so it converts in the caller and marks the place of the lost
  // character.
  return "?";
}

}  // namespace

std::string Utf8TextToCp932(const std::string& utf8) {
  std::string whole;
  // Text that converts as a whole is done here. Otherwise the loop goes character by character, so
  // one that can't be converted doesn't cost the rest.
  if (platform::text::Utf8ToCp932Text(utf8, whole) == platform::text::ConvResult::Ok) return whole;
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    // The length comes from the top bits of the first byte: 0xC2 >> 5 is 6 (two bytes), 0xE3 >> 4
    // is 14 (three), 0xF0 >> 3 is 30 (four). A stray continuation byte counts as one.
    std::size_t len = c < 0x80         ? 1
                      : (c >> 5) == 6  ? 2
                      : (c >> 4) == 14 ? 3
                      : (c >> 3) == 30 ? 4
                                       : 1;
    // A sequence cut off by the end of the text is taken byte by byte, so i can't run past the
    // end.
    if (i + len > utf8.size()) len = 1;
    std::string piece;
    if (platform::text::Utf8ToCp932Text(std::string_view(utf8).substr(i, len), piece) ==
        platform::text::ConvResult::Ok)
      out += piece;
    else if (platform::text::Utf8ToCp932Text(TextSubstitute(std::string_view(utf8).substr(i, len)),
                                             piece) == platform::text::ConvResult::Ok)
      out += piece;
    else
      out += '?';
    i += len;
  }
  return out;
}

bool ConvertHtmlToText(const char* htmlPath, const char* textPath) {
  std::string inPosix, outPosix;
  if (!Posix(htmlPath, inPosix) || !Posix(textPath, outPosix)) return false;
  // Decided once for the whole file; each line then goes through the matching converter before its
  // tags are removed.
  const HtmlCharsetCode code = DetectHtmlCharset(htmlPath);
  LineReader in(inPosix);
  if (!in.IsOpen()) return false;
  std::ofstream out(outPosix, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  std::string line;
  std::vector<char> converted(kConvertBytes);
  bool inTag = false;
  while (in.Next(line)) {
    const char* l = line.c_str();
    switch (code) {
      case HTML_CHARSET_JIS:
        JisToSjis(l, line.size(), converted.data(), converted.size());
        break;
      case HTML_CHARSET_EUC:
        EucToSjis(l, line.size(), converted.data(), converted.size());
        break;
      case HTML_CHARSET_UTF8:
        Utf8ToSjis(l, line.size(), converted.data(), converted.size());
        break;
      default:
        DecodeCharRefsToSjis(l, line.size(), converted.data(), converted.size());
        break;
    }
    std::string kept = StripTags(converted.data(), inTag);
    if (kept.empty()) continue;
    kept = TrimSjis(kept);
    // Lines with nothing left after trimming are dropped, so lines of pure markup leave no blank
    // lines behind.
    if (!kept.empty()) out << kept << "\r\n";
  }
  out.close();
  return static_cast<bool>(out);
}

// Works in two passes. The first finds out from the headers whether the file is multipart or a
// single part; the second, after a rewind, finds the separator and writes each text part to
// "<folder>\<n>.htm", n from 0. Parts already written stay in the folder when a later step returns
// false.
bool SplitMhtToHtmlParts(const char* mhtPath, const char* folder) {
  std::string inPosix, folderPosix;
  if (!Posix(mhtPath, inPosix) || !Posix(folder, folderPosix)) return false;
  LineReader in(inPosix);
  if (!in.IsOpen()) return false;
  std::string line;
  bool sawVersion = false;
  int structure = -1;  // 1 multipart, 0 single part
  while (in.Next(line)) {
    if (!sawVersion) {
      sawVersion = FindNoCase(line, "MIME-Version") >= 0;
      if (!sawVersion) continue;
    }
    if (FindNoCase(line, "Content-Type") < 0) continue;
    if (FindNoCase(line, "multipart/") >= 0)
      structure = 1;
    else if (FindNoCase(line, "text/html") >= 0 || FindNoCase(line, "text/plain") >= 0)
      structure = 0;
    else
      return false;
    // The first Content-Type after MIME-Version decides; later ones belong to the parts.
    break;
  }
  if (structure < 0) return false;
  InitBase64DecodeTable();
  in.Rewind();

  // Gives what stands between the next two quotes on the same line, or an empty string:
  // boundary="abc" gives abc.
  auto quotedAfter = [](const std::string& l, int at) -> std::string {
    std::size_t q1 = l.find('"', static_cast<std::size_t>(at));
    if (q1 == std::string::npos) return {};
    std::size_t q2 = l.find('"', q1 + 1);
    if (q2 == std::string::npos) return {};
    return l.substr(q1 + 1, q2 - q1 - 1);
  };

  std::string boundary;
  if (structure == 1) {
    bool found = false;
    while (in.Next(line)) {
      int at = FindNoCase(line, "boundary");
      if (at >= 0) {
        boundary = quotedAfter(line, at);
        found = true;
        break;
      }
    }
    if (!found || boundary.empty()) return false;
    // One line is read before the search, because the line that declares the boundary contains it
    // too and would pass for the first separator.
    if (!in.Next(line)) return false;
    while (line.find(boundary) == std::string::npos) {
      if (!in.Next(line)) return false;
    }
  } else {
    in.Next(line);
    // A single-part file has no separators; the file's own headers at the top serve as the part's.
    in.Rewind();
  }

  std::vector<char> decoded(kConvertBytes);
  int counter = 0;
  // Each round handles one part: headers up to a blank line, then the body up to the next
  // separator.
  while (true) {
    bool hasType = false, isText = false;
    std::string charset;
    int transfer = 0;  // 1 quoted-printable, 2 base64
    // Stays true when the file ends before the blank line that closes the headers.
    bool end = true;
    while (in.Next(line)) {
      if (line.size() <= 2) {
        end = false;
        break;
      }
      if (FindNoCase(line, "Content-Type") >= 0) {
        hasType = true;
        if (FindNoCase(line, "text/html") >= 0 || FindNoCase(line, "text/plain") >= 0)
          isText = true;
      }
      // A nested multipart names its own boundary. From here on that one is searched for, so the
      // inner parts are found.
      int b = FindNoCase(line, "boundary");
      if (b >= 0) {
        std::string q = quotedAfter(line, b);
        if (!q.empty()) boundary = q;
      }
      if (FindNoCase(line, "charset") >= 0) {
        if (FindNoCase(line, "shift_jis") >= 0 || FindNoCase(line, "x-sjis") >= 0 ||
            FindNoCase(line, "x-ms-cp932") >= 0)
          charset = "shift_jis";
        else if (FindNoCase(line, "iso-8859") >= 0)
          charset = "iso-8859";
        if (FindNoCase(line, "euc-jp") >= 0 || FindNoCase(line, "x-euc") >= 0)
          charset = "euc-jp";
        else if (FindNoCase(line, "iso-2022-jp") >= 0)
          charset = "iso-2022-jp";
        else if (charset.empty()) {
          // Another character set is kept by its own name.
          int at = FindNoCase(line, "charset");
          std::string rest = line.substr(static_cast<std::size_t>(at) + 7);
          std::string name;
          // Skips "=", quotes and blanks in front of the name and ends at a quote, blank,
          // semicolon or line end behind it: ="utf-8"; gives utf-8.
          for (char c : rest) {
            if (c == '=' || c == '"' || c == ' ') {
              if (!name.empty() && c != '=') break;
              continue;
            }
            if (c == ';' || c == '\r' || c == '\n') break;
            name += c;
          }
          charset = name;
        }
      }
      if (FindNoCase(line, "Content-Transfer-Encoding") >= 0) {
        if (FindNoCase(line, "quoted-printable") >= 0)
          transfer = 1;
        else if (FindNoCase(line, "base64") >= 0)
          transfer = 2;
      }
    }
    // Nothing with a Content-Type follows the last separator, so this is the normal end, with the
    // parts written so far.
    if (!hasType || end) return true;
    bool onBoundary = false;
    if (isText) {
      // The number rises for text parts alone, in file order; MhtText sorts by it to put the text
      // together.
      std::string partPath = folderPosix + "/" + std::to_string(counter++) + ".htm";
      // A part file that can't be written is skipped; its lines are still read.
      FILE* out = std::fopen(partPath.c_str(), "wb");
      // The character set from the headers is kept as a comment in front of the page. StripTags
      // later drops it like a tag.
      if (out && !charset.empty()) std::fprintf(out, "<!-- MIME charset=%s -->\n", charset.c_str());
      while (in.Next(line)) {
        if (structure == 1 && line.find(boundary) != std::string::npos) {
          onBoundary = true;
          break;
        }
        const char* body = line.c_str();
        std::size_t length = line.size();
        if (transfer == 1) {
          DecodeQuotedPrintableLine(line.c_str(), line.size(), decoded.data(), decoded.size());
          body = decoded.data();
          length = std::strlen(body);
        } else if (transfer == 2) {
          DecodeBase64Line(line.c_str(), line.size(), decoded.data(), decoded.size());
          body = decoded.data();
          length = std::strlen(body);
        }
        if (out) std::fwrite(body, 1, length, out);
      }
      if (out) std::fclose(out);
    }
    if (structure == 0) return true;
    while (!onBoundary) {
      // Passes over the body of a part that isn't text. A multipart file that ends without a
      // further separator gives false.
      if (!in.Next(line)) return false;
      onBoundary = line.find(boundary) != std::string::npos;
    }
  }
}

bool ExtractDocumentText(const char* documentPath, const char* textPath) {
  std::string text, outPosix;
  // The target file isn't touched unless the text was obtained.
  if (!DocumentText(documentPath, text)) return false;
  return Posix(textPath, outPosix) && WriteFile(outPosix, text);
}

bool ExtractDocumentTextToString(const char* documentPath, std::string& text) {
  text.clear();
  // Collected in a local string, so `text` stays empty when reading fails.
  std::string found;
  if (!DocumentText(documentPath, found)) return false;
  // The string ends before the first zero byte; ExtractDocumentText writes the text uncut.
  std::size_t zero = found.find('\0');
  if (zero != std::string::npos) found.resize(zero);
  text = std::move(found);
  return true;
}
