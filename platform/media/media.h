// Outside document formats read through libraries and programs of the
// system: web pages and mail shot by a headless browser, video frames and
// conversion through FFmpeg, PDF pages and text through Poppler, the text of
// office documents, and the character set of plain text. Paths are POSIX
// and UTF-8; pictures come back as 24-bit RGB rows, top row first.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::media {

// What went wrong, for the callers that tell a missing component apart.
enum class Status {
  kOk = 0,
  kMissingComponent,  // the program or library the format needs is not installed
  kCannotOpen,        // the file is missing, unreadable or not of its format
  kNeedPassword,      // a protected PDF file and no (or a wrong) password
  kFailed,            // any other failure (time limit, decoding, writing)
};

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width * 3 bytes per row, no padding
};

// --- Web pages -------------------------------------------------------------

struct WebShotRequest {
  std::string path;  // a local HTML or MHT file
  int width = 800;   // the browser window's size in CSS pixels
  int height = 800;
  int timeoutMs = 20000;
  // The folder the page may load files from (its subfolders included); empty
  // for the page's own folder. The page lies inside it.
  std::string root;
};

// Renders the file in a headless browser with scripts off, a fresh profile
// folder removed afterwards and a time limit. The page is served over http
// by a server of our own that every request of the browser goes to (as its
// proxy, loopback included): it answers with files of the root folder only,
// so the page reaches no other file of the disk and no network. The shot is the
// window's size. Loading stops after `timeoutMs` and the page is shot as far
// as it came; a browser that hangs is killed a minute later. The program is found by
// $QUILLARY_BROWSER or on PATH (chromium, chromium-browser, google-chrome).
Status ShootWebPage(const WebShotRequest& request, RgbImage& out);

// The browser program that ShootWebPage runs, empty when there is none.
std::string FindBrowserProgram();

// Called on the waiting thread about every 50 ms while an outside program
// (the browser of ShootWebPage, the office converter) runs, so that a
// window the user watches meanwhile keeps painting. Empty: nothing is
// called. Set from the user-interface thread.
void SetOutsideProgramWaitHook(std::function<void()> hook);

// --- Video -----------------------------------------------------------------

struct VideoInfo {
  double durationSeconds = 0;
  double frameSeconds = 0;  // average time per frame
  int width = 0;
  int height = 0;
  int aspectX = 0;  // the picture's display aspect, reduced
  int aspectY = 0;
};

// What a video may cost. A damaged stream can declare pictures of any size
// in any frame and make the demuxer and the decoder read on for long; the
// decoder keeps several pictures of the stream's size, and a frame handed
// out is copied a few times on its way to an image file. Pictures up to 4K
// (4096 x 2160) keep one video well under 256 MB; no frame larger than the
// limits is decoded or returned.
struct VideoLimits {
  std::int64_t maxPixels = std::int64_t{4096} * 2160;
  std::int64_t maxSide = 8192;
  int timeLimitMs = 4000;  // for Open, and for each FrameAt
};

// Opens a video file and decodes frames from its video stream only.
class VideoReader {
 public:
  VideoReader();
  ~VideoReader();
  VideoReader(const VideoReader&) = delete;
  VideoReader& operator=(const VideoReader&) = delete;

  // kFailed when the picture is larger than the limits or the time limit
  // passes; a frame larger than the limits, or not decoded within the time
  // limit, is not returned.
  Status Open(const std::string& path, const VideoLimits& limits = {});
  const VideoInfo& Info() const { return m_info; }
  // The frame shown at `milliseconds` (the last one when past the end): the
  // stream is sought to a key frame before it and decoded forward.
  Status FrameAt(int milliseconds, RgbImage& out);
  void Close();

 private:
  struct Impl;
  Impl* m_impl = nullptr;
  VideoInfo m_info;
  VideoLimits m_limits;
};

// Re-encodes the video stream of a file into an AVI file (Motion JPEG), the
// sound copied as it is when an AVI file can hold its coding;
// `quarterTurns` times a clockwise quarter turn (0 to 3). `progress` gets the
// percentage done and returns false to stop (the output is then removed).
Status ConvertVideo(const std::string& source, const std::string& destination, int quarterTurns,
                    const std::function<bool(int percent)>& progress);

// --- PDF -------------------------------------------------------------------

class PdfFile {
 public:
  PdfFile();
  ~PdfFile();
  PdfFile(const PdfFile&) = delete;
  PdfFile& operator=(const PdfFile&) = delete;

  // kNeedPassword when the file is protected and `password` does not open it.
  Status Open(const std::string& path, const std::string& password = {});
  int PageCount() const;
  // Page `index` (from 0) at `dpi`, with the page's own rotation applied.
  Status RenderPage(int index, double dpi, RgbImage& out) const;
  // The text of every page in reading order, pages ended by a form feed (UTF-8).
  Status Text(std::string& utf8) const;

 private:
  struct Impl;
  Impl* m_impl = nullptr;
};

// --- Text of documents -------------------------------------------------------

// The text of a word-processor, spreadsheet or presentation package: OOXML
// (.docx, .xlsx, .pptx) or ODF (.odt, .ods, .odp). Paragraphs and table rows
// end with a line end (UTF-8).
// A package holds little XML for much text, and a small file can unpack to
// gigabytes: the members read are limited in total and so is the text kept.
// At either limit the extraction stops with the text so far (kOk).
struct PackageTextLimits {
  std::uint64_t unpackedBytes = std::uint64_t{256} << 20;
  std::size_t textBytes = std::size_t{32} << 20;
};
Status ExtractPackageText(const std::string& path, std::string& utf8,
                          const PackageTextLimits& limits = {});

// The text of an older binary office document through catdoc (.doc),
// xls2csv (.xls) or catppt (.ppt), asked for in UTF-8; the program is stopped
// once its text reaches the limit on the text kept, and the text so far is
// the result.
Status ExtractBinaryOfficeText(const std::string& path, std::string& utf8,
                               const PackageTextLimits& limits = {});

// The character-set name of some text (uchardet), empty when unknown.
std::string DetectCharset(const std::string& bytes);
// Bytes in `charset` to UTF-8; false when the conversion is unknown or fails.
bool ConvertToUtf8(const std::string& bytes, const std::string& charset, std::string& utf8);

// A program on PATH, empty when there is none.
std::string FindProgram(const std::string& name);

}  // namespace platform::media
