// Conversion of a stack-model desktop (versions 2 and 3): a folder tree in
// which every folder has its own "info.mdb", converted into a new desktop
// database whose files already exist. The documents stay where they are.
#pragma once

#include <string>
#include <vector>

#include "converter/convert_result.h"
#include "platform/win/wintypes.h"
#include "store/records.h"

struct ItemInfo;

// `desktopFolder` ends with a backslash; the new main file is
// desktopFolder + "qx7.mdb" for kind 1, else `desktopFolder` itself, unless
// `newMainPath` names it.
int ConvertStackDesktop(const std::string& desktopFolder, const std::string& newLocalPath,
                        LONG* folderFlags, bool network, int kind, CConvertProgress& progress,
                        ConvertCounts* counts = nullptr,
                        const std::string& newMainPath = std::string());

// The new ItemType of an old document.
LONG StackItemType(const ItemInfo& info);

// Writes the document's text into `textFile`; false when there is none.
bool ExtractItemText(const std::string& document, const std::string& textFile);

// The folders below `root` (without trailing backslash) in the order the
// conversion visits them: the root, then depth first with the sub-folder
// names upper-cased and sorted by their bytes; hidden folders are left out.
std::vector<std::string> CollectConvertFolders(const std::string& root);
