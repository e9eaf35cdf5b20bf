// The virtual printer and its hand-over. A job is described in a shared
// block that the program makes before it prints ("the printer's output
// interface": the output folder, the page selection and the most pages);
// the printer renders the printed document's pages into one record file in
// that folder, writes the file's path, the pages written so far and the
// end of the job into the block, and the program collects the file: only a
// regular file of this user inside its spool folder is read, into
// "image<n>.tif" pages of the output folder, and the file goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/wintypes.h"

// The printer the program's print jobs for page images go to.
constexpr const char* kVirtualPrinterName = "VLT Printer";

// The shared block of a job, made by the program for the job's length.
class CVirtualPrinterJob {
 public:
  CVirtualPrinterJob() = default;
  ~CVirtualPrinterJob();
  CVirtualPrinterJob(const CVirtualPrinterJob&) = delete;
  CVirtualPrinterJob& operator=(const CVirtualPrinterJob&) = delete;

  // Makes the block: the output folder (with its "\"), the most pages (-1
  // all) and the pages chosen (none: all). False when the block cannot be
  // made (another job holds the printer).
  bool Begin(const std::string& spoolFolder, int maxPages, const std::vector<int>& pages);
  // What the printer wrote so far: pages, the end of the job, the path of
  // its output file.
  int PagesWritten() const;
  bool Ended() const;
  std::string OutputPath() const;
  // Removes an output file the job left that nobody collected, and the block.
  void Abandon();
  void End();

 private:
  HANDLE m_mapping = nullptr;
  std::uint8_t* m_view = nullptr;
};

// The printer's resolution for the next jobs: 100, 150, 200, 300 or 400 dpi.
// The previous resolution, or 0 (and nothing changed) for another value.
int SetVirtualPrinterResolution(int dpi);

// The printer's side of a job: prints the pages of a PDF file (Windows path)
// as the job's block chooses them (only the first with `firstSheetOnly`).
// The pages written; 0 when there is no job waiting or nothing was printed.
int PrintPdfOnVirtualPrinter(const std::string& pdfPath, bool firstSheetOnly);

// The program's side: collects the output file the printer named (see
// above). The reader's result (pages written, or 0 and below on failure); 0
// without reading or deleting anything when the path is refused.
int CollectVirtualPrinterOutput(const std::string& handedPath, const std::string& spoolFolder,
                                const std::string& outputFolder);
