// The program's printers: the destinations of the print system, the size of
// their paper and printable area at their resolution, and print jobs. Names
// and titles are CP932, as everywhere in the application; the print system
// behind is reached through its client library.
#pragma once

#include <string>
#include <vector>

#include "platform/imaging/image.h"

namespace platform::print {

// A printer's page in device pixels at its resolution, as a printer device
// context reports it: LOGPIXELSX/Y, PHYSICALWIDTH/HEIGHT, the unprintable
// left and top offsets, and HORZRES/VERTRES (the printable area).
struct PrinterGeometry {
  int dpiX = 300;
  int dpiY = 300;
  int paperWidth = 0;
  int paperHeight = 0;
  int offsetX = 0;
  int offsetY = 0;
  int printableWidth = 0;
  int printableHeight = 0;
  double paperWidthPoints = 0;  // the page of the job, 1/72 inch
  double paperHeightPoints = 0;
  std::string media;  // the media's own name (ISO A4 ...), ASCII
};

std::vector<std::string> ListPrinters();
// The default printer; false when there is none.
bool GetDefaultPrinter(std::string& name);
bool PrinterExists(const std::string& name);
// The first printer (in the print system's order) whose driver, its make
// and model, equals `driver` byte for byte; false when there is none.
bool FindPrinterByDriver(const std::string& driver, std::string& name);
// The printer's default media and resolution; false when the printer is
// unknown or cannot be asked.
bool GetPrinterGeometry(const std::string& name, PrinterGeometry& out);

// A queued job.
struct JobEntry {
  int id = 0;
  std::string title;
  std::string user;
};
// The jobs of the printer not yet completed, of every user and program.
std::vector<JobEntry> ListActiveJobs(const std::string& printer);
// Whether the job is still waiting or printing.
bool IsJobActive(const std::string& printer, int jobId);
// Cancels the jobs of the printer that this process sent and that are still
// active; the jobs of other programs are never touched. The number cancelled.
int CancelOwnJobs(const std::string& printer);

// One print job: pages drawn in device pixels of the printer's geometry,
// sent to the printer as one PDF document when the document ends.
class CPrintJob {
 public:
  CPrintJob();
  ~CPrintJob();  // an open document is abandoned, never sent half
  CPrintJob(const CPrintJob&) = delete;
  CPrintJob& operator=(const CPrintJob&) = delete;

  // Looks the printer up; false when it does not exist or cannot be asked.
  bool Open(const std::string& printer);
  const PrinterGeometry& Geometry() const { return m_geometry; }
  const std::string& Printer() const { return m_printer; }

  bool StartDoc(const std::string& title);
  bool StartPage();
  // Draws the image scaled into the rectangle (device pixels, from the
  // paper's top left corner); false when the page cannot take it.
  bool DrawImage(platform::imaging::CImage& image, int left, int top, int width, int height);
  bool EndPage();
  // Sends the document; false when nothing could be sent. A document with
  // no page sends nothing and succeeds.
  bool EndDoc();
  // Drops the document: nothing of it reaches the printer.
  void AbortDoc();
  int PagesDone() const { return m_pages; }
  // The job the document became (0 before EndDoc or when nothing was sent).
  int JobId() const { return m_jobId; }

  // Sends a finished file (a PDF, or any type the print system converts)
  // as one job of this process; the job's id, or 0 on failure.
  // `pageRanges` ("1", "1-2") prints only those pages; empty for all.
  static int SubmitFile(const std::string& printer, const std::string& posixPath,
                        const std::string& title, const std::string& pageRanges = {});

 private:
  struct Impl;
  Impl* m_impl;
  std::string m_printer;
  PrinterGeometry m_geometry;
  int m_pages = 0;
  int m_jobId = 0;
};

}  // namespace platform::print

namespace platform::print {

// Whether a file handed over by path (a Windows path) may be read and then
// deleted: a regular file (not a link) of this user that lies inside the
// spool folder (a Windows path), after every link of both is resolved.
bool IsOwnSpoolFile(const std::string& windowsPath, const std::string& windowsSpoolFolder);

}  // namespace platform::print
