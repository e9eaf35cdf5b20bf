// The main program's scans: the scan command and the one-batch scan on
// request start the scan program, wait for it while the program stays
// responsive, and take the numbered page files it left in the data folder's
// "scanout" folder into the current folder as one document, or as one stack
// when there are several pages. Also the scanner choice and pages a scanner
// library sends to the frame directly.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win/wintypes.h"

class CMainFrame;
struct AppSettings;

// Work that lives above the frame's library; the program installs it.
// Unset, a scan imports without title recognition, turning or PDF.
struct ScanServices {
  // Recognises a page image for a title: IDOK with the text, IDCANCEL when
  // it cannot. `orientation`: also turn by the detected orientation.
  std::function<int(CMainFrame& frame, const std::string& image, bool orientation,
                    std::string* text)>
      recognizeTitle;
  // Writes the page turned by `angle` hundredths of a degree (white fill)
  // as a BMP file to `out`; false when it cannot.
  std::function<bool(const std::string& image, int angle, const std::string& out)> rotatePage;
  // Converts a document to PDF in `folder` (ends with "\"); the files made.
  std::function<std::vector<std::string>(CMainFrame& frame, LONG itemNo, double scale, int quality,
                                         const std::string& folder)>
      convertToPdf;
  // Deletes documents of the current folder as the data pane does (the
  // images of a scan kept only as PDF); unset, they stay.
  std::function<void(CMainFrame& frame, const std::vector<LONG>& itemNos)> deleteDocuments;
};
ScanServices& TheScanServices();

// How the scan program is run: started with its path, waited for; false
// when it could not be started. Tests replace it.
using ScanProgramRunner = std::function<bool(CMainFrame& frame, const std::string& program)>;
void SetScanProgramRunner(ScanProgramRunner runner);

// The scan command.
void RunScanCommand(CMainFrame& frame);
// One batch scanned on request of another program.
void ScanForImportRequest(CMainFrame& frame);
// The scanner choice command.
void RunSelectScannerCommand(CMainFrame& frame);
// SENDPARTWAINDRVMESSAGE sent to the frame by a scanner library.
LRESULT ReceiveScannedPage(CMainFrame& frame, WPARAM code, LPARAM block);

// The page files of the output folder become documents of the current
// folder; the files imported are deleted, the others stay.
void ImportScannedPages(CMainFrame& frame);

// The default title at `now`: the base text, the date and the time as the
// settings ask, joined with "／".
std::string MakeScanTitle(const AppSettings& settings, const SYSTEMTIME& now);
// A recognised title: blanks (the full-width one too) cut at both ends and
// the characters a file name may not hold removed; "無題" when nothing
// remains.
std::string CleanRecognisedTitle(const std::string& text);

// The data folder's "scanout" (no trailing "\").
std::string ScanOutputFolder();
// The scan program beside the main program.
std::string ScanProgramPath();
