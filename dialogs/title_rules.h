// What the title, page order and property dialogs share about titles: the
// trimming of a typed title and the document-kind icon of a document. The
// characters a title may not hold are in common/name_rules.h.
#pragma once

#include <string>
#include <string_view>

#include "store/records.h"

class wxImageList;

// The title with single-byte white space (blanks, tabs, line breaks)
// removed at both ends; double-byte characters are never removed.
std::string TrimSingleByteSpace(std::string_view text);

// The index 0 to 15 of the document's icon in the document-kind icon list.
int GetDocKindIconIndex(const ItemRecord& item);

// The 16 document-kind icons (16 pixels high, `width` wide, the icon on the
// left), followed by their 16 hit variants when `withHits`.
wxImageList* CreateDocKindImageList(bool withHits, int width = 16);
