// The entry points that read a whole file (Windows path) and hand its
// content to the format's decoder.
#include "docfiles/doc_io.h"
#include "docfiles/draw_file.h"
#include "docfiles/memo_file.h"
#include "docfiles/web_text.h"

// A file that can't be opened counts as HTML_CHARSET_PLAIN. Reading stops as soon as the detector
// has seen enough; otherwise its result is taken at the end of the file.
HtmlCharsetCode DetectHtmlCharset(const char* path) {
  docfiles::detail::CLineReader reader;
  if (!reader.Open(path)) return HTML_CHARSET_PLAIN;
  CHtmlCharsetDetector detector;
  std::string line;
  while (reader.ReadLine(line, 2047)) {
    if (detector.FeedLine(line)) break;
  }
  return detector.Result();
}

int LoadDrawFile(std::vector<BYTE>& block, DWORD& size, const char* path) {
  std::string content;
  if (!docfiles::detail::ReadWholeFile(path, content)) return DRAWFILE_CANT_OPEN;
  return DecodeDrawFile(content.data(), content.size(), block, size);
}

// The text is cleared before the read, so a failure doesn't leave the text of an earlier memo
// behind.
bool ReadMemoFile(const char* path, MemoRecord& record) {
  record.m_text.clear();
  std::string content;
  if (!docfiles::detail::ReadWholeFile(path, content)) return false;
  ReadMemoText(content, record);
  return true;
}
