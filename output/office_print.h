// Printing an office document on a named printer through the office suite:
// the suite (headless, a fresh private profile with macros off, a time
// limit) makes a PDF of it, which goes to the printer as one job, wholly or
// only its first sheet.
#pragma once

#include <string>

// `windowsPath` the document, `printer` the queue (or the program's virtual
// printer, kVirtualPrinterName, for a job that the caller has begun). The
// job's id (1 for the virtual printer), or 0 when the document cannot be
// converted or the job not sent.
int PrintOfficeDocument(const std::string& windowsPath, const std::string& printer,
                        bool firstSheetOnly);
