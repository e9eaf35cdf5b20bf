// The output file of the virtual printer ("$$VLT Uni" records): every page
// it holds written as an uncompressed TIFF "<base><page>.tif", pages from 1.
#pragma once

#include <string>

// Pages written (at least 1) after the end of the document, or the end of
// the file between pages; 0 when the file cannot be opened or is not of
// this format, on a read error in a page header, a value out of the
// format's limits (a zero size, resolution or unit, a unit below a
// resolution, a row longer than the row buffer, a value text without its
// end) or a page file that cannot be made; minus the page number after an
// abort record in a page header, minus (page number + 1) after an abort or
// the end of the file inside a page. Paths are Windows paths.
int ReadVltUniFile(const char* path, const char* basePath);

// Converts a virtual-printer file into one multi-page TIFF at `tiffPath`,
// using `workFolder` for the single pages (removed again). The page count,
// or 0 when nothing could be converted.
int ConvertVltUniToTiff(const std::string& path, const std::string& workFolder,
                        const std::string& tiffPath);
