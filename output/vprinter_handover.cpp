#include "output/vprinter_handover.h"

#include <atomic>
#include <cstring>

#include "docfiles/vprinter_file.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/ipc/mapping.h"
#include "platform/media/virtual_printer.h"
#include "platform/print/print.h"
#include "platform/sys/sysapi.h"

namespace {

// The printer's output interface: its name, size and fields. The printer
// is the user's own, so its block is one of the user's session.
constexpr const char* kInterfaceName = "VLT_printer_Output_Path_Name_Interface";
constexpr DWORD kInterfaceSize = 10570;
constexpr size_t kFolderAt = 0;  // 260 bytes: the output folder
constexpr size_t kPathAt = 260;  // 260 bytes: the selection mark in, the file's path out
constexpr size_t kSelectionZeroAt = 300;
constexpr size_t kMaxPagesAt = 520;   // 32-bit
constexpr size_t kWrittenAt = 524;    // 32-bit: pages written so far (the printer)
constexpr size_t kEndedAt = 528;      // 32-bit: nonzero once the job has ended (the printer)
constexpr size_t kPageFlagsAt = 532;  // 10000 bytes: byte p - 1 is 1 for page p
constexpr int kMaxPageNumber = 10000;
constexpr char kSelectionMark[] = "VLT printer = printing page specify mode";  // 40 characters

std::atomic<int> g_resolution{300};

std::int32_t Load32(const std::uint8_t* view, size_t at) {
  return std::atomic_ref<std::int32_t>(
             *reinterpret_cast<std::int32_t*>(const_cast<std::uint8_t*>(view) + at))
      .load();
}
void Store32(std::uint8_t* view, size_t at, std::int32_t value) {
  std::atomic_ref<std::int32_t>(*reinterpret_cast<std::int32_t*>(view + at)).store(value);
}

// A text field read no further than its size.
std::string Field(const std::uint8_t* view, size_t at, size_t size) {
  const char* p = reinterpret_cast<const char*>(view + at);
  return std::string(p, strnlen(p, size));
}

}  // namespace

CVirtualPrinterJob::~CVirtualPrinterJob() { End(); }

bool CVirtualPrinterJob::Begin(const std::string& spoolFolder, int maxPages,
                               const std::vector<int>& pages) {
  End();
  m_mapping = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kInterfaceSize,
                                kInterfaceName);
  // A block that exists already belongs to a job under way.
  if (m_mapping && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(m_mapping);
    m_mapping = nullptr;
  }
  if (!m_mapping) return false;
  m_view = static_cast<std::uint8_t*>(MapViewOfFile(m_mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  if (!m_view || spoolFolder.size() >= 260) {
    End();
    return false;
  }
  std::memset(m_view, 0, kInterfaceSize);
  std::memcpy(m_view + kFolderAt, spoolFolder.data(), spoolFolder.size());
  Store32(m_view, kMaxPagesAt, maxPages);
  bool chosen = false;
  for (int p : pages) {
    if (p < 1 || p > kMaxPageNumber) continue;
    m_view[kPageFlagsAt + static_cast<size_t>(p - 1)] = 1;
    chosen = true;
  }
  if (chosen) {
    std::memcpy(m_view + kPathAt, kSelectionMark, sizeof kSelectionMark - 1);
    Store32(m_view, kSelectionZeroAt, 0);
  }
  return true;
}

int CVirtualPrinterJob::PagesWritten() const { return m_view ? Load32(m_view, kWrittenAt) : 0; }

bool CVirtualPrinterJob::Ended() const { return m_view && Load32(m_view, kEndedAt) != 0; }

std::string CVirtualPrinterJob::OutputPath() const {
  if (!m_view || !Ended()) return {};
  const std::string path = Field(m_view, kPathAt, 260);
  return path == kSelectionMark ? std::string() : path;
}

void CVirtualPrinterJob::Abandon() {
  // The job's own output, named in its own block, goes; a path elsewhere is
  // left alone.
  const std::string path = OutputPath();
  const std::string folder = m_view ? Field(m_view, kFolderAt, 260) : std::string();
  if (!path.empty() && platform::print::IsOwnSpoolFile(path, folder)) ::DeleteFile(path.c_str());
  End();
}

void CVirtualPrinterJob::End() {
  if (m_view) UnmapViewOfFile(m_view);
  if (m_mapping) CloseHandle(m_mapping);
  m_view = nullptr;
  m_mapping = nullptr;
}

int SetVirtualPrinterResolution(int dpi) {
  if (dpi != 100 && dpi != 150 && dpi != 200 && dpi != 300 && dpi != 400) return 0;
  return g_resolution.exchange(dpi);
}

int PrintPdfOnVirtualPrinter(const std::string& pdfPath, bool firstSheetOnly) {
  HANDLE mapping = OpenFileMapping(FILE_MAP_ALL_ACCESS, FALSE, kInterfaceName);
  if (!mapping) return 0;
  auto* view = static_cast<std::uint8_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  if (!view) {
    CloseHandle(mapping);
    return 0;
  }
  platform::media::VirtualPrintJob job;
  std::string folder = Field(view, kFolderAt, 260);
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  job.dpi = g_resolution.load();
  job.maxPages = firstSheetOnly ? 1 : Load32(view, kMaxPagesAt);
  if (Field(view, kPathAt, 260) == kSelectionMark)
    for (int p = 1; p <= kMaxPageNumber; ++p)
      if (view[kPageFlagsAt + static_cast<size_t>(p - 1)] == 1) job.pages.push_back(p);
  std::atomic<int> written{0};
  job.pagesWritten = &written;
  int pages = 0;
  // A file of its own in the output folder, named as the printer names its
  // jobs.
  std::string output;
  for (int n = 0; n < 1000 && output.empty(); ++n) {
    const std::string candidate = folder + "vltprn" + std::to_string(GetTickCount() % 100000) +
                                  "_" + std::to_string(n) + ".prn";
    if (GetFileAttributes(candidate.c_str()) == INVALID_FILE_ATTRIBUTES) output = candidate;
  }
  if (!output.empty() && platform::fs::ToPosixPath(pdfPath, job.pdfPath) &&
      platform::fs::ToPosixPath(output, job.outputFile) &&
      platform::media::PrintPdfToRecordFile(job) == platform::media::Status::kOk) {
    pages = written.load();
    if (output.size() < 260) {
      std::memset(view + kPathAt, 0, 260);
      std::memcpy(view + kPathAt, output.data(), output.size());
    }
  }
  Store32(view, kWrittenAt, pages);
  Store32(view, kEndedAt, 1);
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  return pages;
}

int CollectVirtualPrinterOutput(const std::string& handedPath, const std::string& spoolFolder,
                                const std::string& outputFolder) {
  if (handedPath.empty() || !platform::print::IsOwnSpoolFile(handedPath, spoolFolder)) return 0;
  std::string base = outputFolder;
  if (base.empty() || base.back() != '\\') base += '\\';
  const int result = ReadVltUniFile(handedPath.c_str(), (base + "image").c_str());
  ::DeleteFile(handedPath.c_str());
  return result;
}
