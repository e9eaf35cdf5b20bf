// The output file the virtual printer hands over by path: accepted only when
// it is a file of this user inside the program's own spool folder; then its
// pages become "image<n>.tif" in the output folder and the file goes.
#pragma once

#include <string>

// The reader's result (pages written, or 0 and below on failure); 0 without
// reading or deleting anything when the path is refused.
int CollectVirtualPrinterOutput(const std::string& handedPath, const std::string& spoolFolder,
                                const std::string& outputFolder);
