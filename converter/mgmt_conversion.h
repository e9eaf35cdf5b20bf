// Conversion of a desktop of versions 4 to 6 (management file and local
// database) into a new desktop database whose files already exist.
#pragma once

#include <string>

#include "converter/convert_result.h"
#include "platform/win/wintypes.h"
#include "store/records.h"

// With `mainOnly` the new main file is opened alone and `newLocal` is not
// used (the command-line converter).
int ConvertMgmtDesktop(const std::string& oldMain, const std::string& newMain,
                       const std::string& oldLocal, const std::string& newLocal, LONG* desktopColor,
                       bool shared, bool mainOnly, CConvertProgress& progress,
                       ConvertCounts* counts = nullptr);

// A copy of an old document row with the new ItemType of its extension.
void RemapItemRecord(const ItemRecord& old, ItemRecord& remapped);
