// Sending the selected document (or stack) to one of the two PDF printers:
// the checks and messages of the command, then the forwarding with the
// printing window, whose cancel stops it and removes the jobs it sent.
#pragma once

#include <vector>

#include "platform/win/wintypes.h"

struct AppSettings;
class wxWindow;

// `kind` 2 or 3 (the PDF printer's preference set); `selected` the
// selected documents (a stack by its own ItemNo) with their ItemType
// and extension qualification already known to the caller: `qualifying`
// holds those that qualify.
void RunForwardToPdfPrinter(wxWindow* frame, const AppSettings& settings, int kind,
                            int selectedCount, const std::vector<LONG>& qualifying);
