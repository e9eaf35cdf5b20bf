/*
 * Renders the chosen pages of a PDF one at a time through pdftoppm and streams them into a newly
 * made record file. For each page the program leaves a PPM in a scratch folder, ReadPpm loads it,
 * and WritePage turns its rows into records that go through CRecordWriter's buffer to the
 * descriptor. A write error is remembered in the writer and looked at once, at the end. A job that
 * ends with no page, or with a failed write, removes its file.
 */
#include "platform/media/virtual_printer.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/media/office_pages.h"
#include "platform/media/programs.h"

namespace platform::media {
namespace {

namespace fs = std::filesystem;

// Buffered writing of the record file.
class CRecordWriter {
 public:
  explicit CRecordWriter(int fd) : m_fd(fd) {}
  ~CRecordWriter() { Flush(); }
  void Bytes(const void* data, size_t n) {
    const auto* p = static_cast<const char*>(data);
    m_buffer.insert(m_buffer.end(), p, p + n);
    if (m_buffer.size() >= (1u << 20)) Flush();
  }
  // The tag goes out without a NUL, unlike a value: Value("_WL", "3") is five bytes, the tag, '3'
  // and the NUL.
  void Tag(const char* tag) { Bytes(tag, std::strlen(tag)); }
  void Value(const char* tag, const std::string& value) {
    Tag(tag);
    Bytes(value.c_str(), value.size() + 1);  // ended by its NUL
  }
  // Short writes go on from where they stopped and an interrupted write is tried again. The buffer
  // is emptied even after an error, and m_ok never returns to true, so one check after the last
  // Flush covers all earlier ones.
  bool Flush() {
    size_t done = 0;
    while (done < m_buffer.size()) {
      const ssize_t n = write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        m_ok = false;
        break;
      }
      done += static_cast<size_t>(n);
    }
    m_buffer.clear();
    return m_ok;
  }
  bool Ok() const { return m_ok; }

 private:
  int m_fd;
  std::vector<char> m_buffer;
  bool m_ok = true;
};

// Reads a binary PPM (P6, 8 bits) page made by the rasteriser.
bool ReadPpm(const std::string& path, RgbImage& page) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  int w = 0, h = 0, max = 0;
  char magic[3] = {};
  // The closing fgetc takes the single whitespace byte after the maximum value, so that fread
  // starts exactly at the first pixel.
  const bool header = std::fscanf(f, "%2s %d %d %d", magic, &w, &h, &max) == 4 &&
                      std::strcmp(magic, "P6") == 0 && max == 255 && w > 0 && h > 0 &&
                      w <= 128000 && h <= 128000 && std::fgetc(f) != EOF;
  bool ok = false;
  if (header) {
    page.width = w;
    page.height = h;
    page.rgb.resize(static_cast<size_t>(w) * h * 3);
    ok = std::fread(page.rgb.data(), 1, page.rgb.size(), f) == page.rgb.size();
  }
  std::fclose(f);
  return ok;
}

void WritePage(CRecordWriter& out, const RgbImage& page, int dpi) {
  out.Tag("_BP");
  out.Value("_Co", "2");
  out.Value("_MU", std::to_string(dpi));
  out.Value("_Rs", std::to_string(dpi) + "," + std::to_string(dpi));
  out.Value("_Sz", std::to_string(page.width) + "," + std::to_string(page.height));
  out.Tag("_DS");
  const size_t rowBytes = static_cast<size_t>(page.width) * 3;
  int white = 0;
  for (int y = 0; y < page.height; ++y) {
    const std::uint8_t* row = page.rgb.data() + rowBytes * y;
    if (std::all_of(row, row + rowBytes, [](std::uint8_t v) { return v == 0xFF; })) {
      ++white;
      continue;
    }
    // A run of white rows is one record, in units of the page (one a row).
    if (white) out.Value("_WL", std::to_string(white));
    white = 0;
    // The length comes before the raw pixels, which have no terminator: a row 2480 pixels wide
    // gives "7440" with its NUL, then 7440 bytes.
    out.Value("_DL", std::to_string(rowBytes));
    out.Bytes(row, rowBytes);
  }
  out.Tag("_EP");
}

}  // namespace

Status PrintPdfToRecordFile(const VirtualPrintJob& job) {
  const std::string rasteriser = FindProgram("pdftoppm");
  if (rasteriser.empty()) return Status::kMissingComponent;
  PdfFile pdf;
  if (const Status opened = pdf.Open(job.pdfPath); opened != Status::kOk) return opened;
  const int pageCount = pdf.PageCount();
  if (pageCount < 1) return Status::kFailed;
  // O_EXCL refuses a path that already exists, so the unlink below can only hit a file this call
  // made.
  const int fd = open(job.outputFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Status::kFailed;
  detail::CScratchFolder scratch(fs::path(job.outputFile).parent_path().string(), ".vprint-");
  int written = 0;
  {
    CRecordWriter out(fd);
    out.Bytes("$$VLT Uni\0\0\0", 12);
    out.Tag("_BD");
    const std::string dpi = std::to_string(job.dpi > 0 ? job.dpi : 300);
    // A range whose end is 0 runs to the last page; other ends are cut to the page count, so 3 to
    // 9 in a 5-page file prints 3 to 5.
    for (const auto& [first, lastWanted] : PageRanges(job.pages, job.maxPages)) {
      if (scratch.Path().empty() || first > pageCount) break;
      const int last = lastWanted == 0 ? pageCount : std::min(lastWanted, pageCount);
      for (int p = first; p <= last; ++p) {
        // One page at a time: the scratch folder holds one page's pixels.
        const std::string stem = scratch.Path() + "/p";
        // With -singlefile the program adds no page number to the stem, so each page arrives as
        // "p.ppm".
        const detail::RunResult run =
            detail::RunProgram({rasteriser, "-r", dpi, "-f", std::to_string(p), "-l",
                                std::to_string(p), "-singlefile", job.pdfPath, stem},
                               job.timeoutMs, false);
        RgbImage page;
        if (!run.started || run.timedOut || run.exitCode != 0 || !ReadPpm(stem + ".ppm", page))
          break;
        std::error_code ec;
        fs::remove(stem + ".ppm", ec);
        WritePage(out, page, job.dpi > 0 ? job.dpi : 300);
        ++written;
        if (job.pagesWritten) job.pagesWritten->store(written);
      }
    }
    out.Tag("_ED");
    // Flushed by hand because the destructor's flush would come too late for Ok(); a failed write
    // then counts as no page written. The block ends before close(fd), since the destructor also
    // uses the descriptor.
    out.Flush();
    if (!out.Ok()) written = 0;
  }
  close(fd);
  if (written == 0) {
    unlink(job.outputFile.c_str());
    return Status::kFailed;
  }
  return Status::kOk;
}

}  // namespace platform::media
