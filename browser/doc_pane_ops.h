// The data pane's own document operations: deleting documents (to the
// trash or for good), the title change of a stack, showing a document's
// folder, the debug numbers, rendering thumbnails again, and the selection
// counts and printable tests the command states ask for. The operations
// that the thumbnail views carry out themselves (select all, the stack
// operations, the in-place title edit) are only routed from here.
#pragma once

#include <string>
#include <vector>

#include "platform/win/wintypes.h"

class CDataShowPane;
struct ThumbItem;

// Selection kind bits of CountSelected's mask: a selected document counts
// when the bit of its kind is set. An encrypted document is of the kind
// "encrypted" whatever its type.
constexpr int SELECT_KIND_TEXT = 0x10;         // ItemType 2
constexpr int SELECT_KIND_HTML = 0x20;         // 3
constexpr int SELECT_KIND_DOCUMENT = 0x40;     // 4
constexpr int SELECT_KIND_IMAGE = 0x80;        // 5 and 9
constexpr int SELECT_KIND_VIDEO = 0x100;       // 6
constexpr int SELECT_KIND_SOUND = 0x200;       // 7
constexpr int SELECT_KIND_OTHER = 0x400;       // 0, 1 and above 12
constexpr int SELECT_KIND_PDF = 0x800;         // 8
constexpr int SELECT_KIND_ENCRYPTED = 0x1000;  // ExtFlag bit 0
constexpr int SELECT_KIND_LINK = 0x2000;       // 10
constexpr int SELECT_KIND_SHORTCUT = 0x4000;   // 11
constexpr int SELECT_KIND_MEMO = 0x8000;       // 12
// Further bits: the document must also pass a printable test; stop at the
// first counted document (answer 0 or 1) or at two (0, 1 or 2).
constexpr int SELECT_PRINTABLE = 0x10000000;
constexpr int SELECT_PDF_FACTORY_PRINTABLE = 0x20000000;
constexpr int SELECT_FINE_PRINT_PRINTABLE = 0x40000000;
constexpr int SELECT_STOP_AT_ONE = 0x1;
constexpr int SELECT_STOP_AT_TWO = 0x2;

// The kind bit of a displayed document (its shown document's kind).
int SelectionKindBit(const ThumbItem& item);

// ---- delete (operation 1) ----

// Deletes the selected documents of the current view to the trash; with
// nothing selected the user is told.
void DeleteSelection(CDataShowPane& pane);
// Deletes the documents of the displayed ids (to the trash, or for good with
// `permanent`) and takes those that went out of the view.
void DeleteDocuments(CDataShowPane& pane, std::vector<int> ids, bool permanent);
// Deletes the files (with their ".txt" companions) and then the rows of the
// documents whose files are all gone; `ids` keeps only those. True when
// nothing was done (a folder not found, the trash refused everything).
bool DeleteWorker(std::vector<int>& ids, bool permanent);

// ---- title change (operation 12) ----

// True when handled here: nothing to do, a read-only desktop (told), or a
// stack (its title dialog). False for a document: its title is edited in
// place by the current view.
bool RenameTitle(CDataShowPane& pane, int id);
// The title change of the first selected document, as operation 12 runs it.
void RenameFirstSelected(CDataShowPane& pane);
// The title dialog of a stack, and the stack shown again after OK.
void RenameWorker(CDataShowPane& pane, int id);
// The message of a title-change result code; `name` fills the texts that
// name the title.
std::string ShowTitleError(int code, const std::string& name);

// ---- the rest ----

// Selects the document's folder in the folder tree and then the document.
void JumpToItemFolder(CDataShowPane& pane, int id);
// The debug detail dialog with the document's ItemNo, ItemType, FolderNo.
void ShowDebugDetail(CDataShowPane& pane, int id);
// Renders the thumbnails of the selected documents again; a sound or an
// unknown kind lets the user pick a picture for the document `id` instead.
void UpdateThumbnails(CDataShowPane& pane, int id);

// ---- selection tests ----

// The number of selected documents of the current view that pass the mask.
int CountSelected(CDataShowPane& pane, int mask);
// Whether a document (a stack: any of its pages) prints through the normal
// printer, the first PDF printer or the second one, by the preferences of
// each.
bool IsItemPrintable(const ThumbItem& item);
bool IsItemPdfFactoryPrintable(const ThumbItem& item);
bool IsItemFinePrintPrintable(const ThumbItem& item);

// Whether the pane shows search results, where select all and the stack
// operations do nothing.
bool IsShowingSearchResults();
