// Connects the main program's scans to the windows above the frame: title
// recognition of a scanned page, turning a page, and the PDF conversion.
#pragma once

// Once at start.
void InstallScanServices();
