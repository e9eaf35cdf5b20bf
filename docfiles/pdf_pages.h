// PDF pages rendered to TIFF files "<folder>\<n>.tif" (n from 1).
#pragma once

#include <functional>
#include <string>

// Asks the user for the password of a protected PDF file: the file's name
// (CP932) in, true with the typed password when confirmed. The application
// installs its password dialog here; without one a protected file can't be
// opened.
using PdfPasswordPrompt = std::function<bool(const std::string& fileName, std::string& password)>;
void SetPdfPasswordPrompt(PdfPasswordPrompt prompt);

// Renders the first `pageLimit` pages (-1: all) at `dpi` dots per inch into
// "<folder>\<page>.tif". True when they were written, also when the user
// stopped part-way in the progress display; false when the PDF can't be
// opened (no password, three wrong ones, or a file that isn't a PDF) or a
// page can't be written (a message says which).
bool ConvertPdfToTiffPages(const char* pdfPath, const char* folder, int pageLimit, int dpi);
