// The clipboard and drag data of the selected documents: one block entry
// per document or stack, and the paths of their files (a stack's pages in
// page order) for the file list.
#pragma once

#include <string>
#include <vector>

#include "docfiles/doc_clipboard.h"

class CFilingStore;
struct ThumbItem;

// False when the current desktop has no registration, is of a place that
// has no folders, or no entry was written.
bool CollectDocumentClipboard(CFilingStore& store, const std::vector<ThumbItem*>& items,
                              std::vector<DocumentClipboardEntry>& entries,
                              std::vector<std::string>& paths);
