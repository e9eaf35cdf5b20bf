// The documents' clipboard and drag data: the private block that names each
// document by its desktop, folder, title and extension (read by the
// program's own drop targets and paste command, also across two running
// programs), and beside it the documents' file list as "text/uri-list",
// which file managers give and take.
//
// The private block comes from whatever program put it on the clipboard or
// started the drag, so a block is only taken when its count agrees with its
// length, every text ends inside its field, and every entry names a folder
// of a registered desktop by a relative path and a plain file name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/wintypes.h"

class wxDataFormat;
class wxDataObject;

class CFilingStore;

// The private format's name.
constexpr char DOC_CLIPBOARD_FORMAT_NAME[] = "VLTqXProCBFormatV7";

// Sizes of the block: a 4-byte count, then entries of 1064 bytes.
constexpr std::size_t DOC_CLIP_HEADER_SIZE = 4;
constexpr std::size_t DOC_CLIP_ENTRY_SIZE = 1064;
constexpr std::size_t DOC_CLIP_TEXT_SIZE = 261;  // 260 bytes and the zero

// One document (or stack) of the block.
struct DocumentClipboardEntry {
  LONG NodeKind = 0;        // place bit names the desktop's place
  LONG ExtendedNumber = 0;  // registration number of an extended desktop
  LONG MediaID = 0;
  std::string DesktopFolder;  // local and network: the folder of the main file
  std::string Path;           // the folder, relative to the desktop's folder
  bool Stack = false;
  std::string Title;
  std::string Ext;  // without the dot; empty for a stack
};

// The block's bytes (texts longer than 260 bytes are cut).
std::vector<std::uint8_t> EncodeDocumentClipboardBlock(
    const std::vector<DocumentClipboardEntry>& entries);

// Reads a block. False (entries empty) when the data is shorter than the
// count says, longer, has a negative count, or a text without its zero.
bool ParseDocumentClipboardBlock(const void* data, std::size_t length,
                                 std::vector<DocumentClipboardEntry>& entries);

// Whether an entry's names are safe to join to a folder: a relative folder
// path without drive, root, "." or ".." components, and a title and
// extension that are plain names.
bool IsSafeClipboardEntry(const DocumentClipboardEntry& entry);

// The registration number of the desktop an entry comes from (local and
// network: by its management file's path; removable: by MediaID; extended:
// the entry's number when registered), 0 when none is registered.
LONG FindEntryDesktop(const CFilingStore& store, const DocumentClipboardEntry& entry);

// The operation words of the messages.
constexpr int DOC_OP_COPY = 1;
constexpr int DOC_OP_MOVE = 2;
constexpr int DOC_OP_SHORTCUT = 3;
std::string DocOperationWord(int operation);
// operation word + "元のフォルダを発見できませんでした。(2)..." : the
// message of an entry whose desktop is not registered.
std::string SourceNotFoundMessage(int operation);

// Keeps the entries that are safe and come from a registered desktop. When
// any entry is refused, `refusal` gets the source-not-found message of the
// operation and false is returned (the transfer is then not started).
bool AcceptClipboardEntries(const CFilingStore& store, int operation,
                            std::vector<DocumentClipboardEntry>& entries, std::string* refusal);

// The file list's format. The toolkit's own file-list object converts
// names through the program's narrow code page, which other programs do
// not read: the list is written and read here, in UTF-8 URIs.
constexpr char FILE_LIST_FORMAT_NAME[] = "text/uri-list";

// "text/uri-list" of Windows paths (each mapped to its POSIX file and
// written as a file: URI, lines ended by CR LF) and back.
std::string BuildUriList(const std::vector<std::string>& windowsPaths);
std::vector<std::string> ParseUriList(const std::string& text);

// The toolkit's formats of the private block and of the file list.
wxDataFormat DocumentClipboardFormat();
wxDataFormat FileListFormat();

// The data object of a drag or the clipboard: the private block of
// `entries` (preferred) and, when `windowsPaths` is not empty, the file
// list (owned by the caller).
wxDataObject* MakeDocumentDataObject(const std::vector<DocumentClipboardEntry>& entries,
                                     const std::vector<std::string>& windowsPaths);

// The clipboard. Put: the private block and, when `windowsPaths` is not
// empty, the file list; false when the clipboard cannot be opened.
bool PutDocumentsOnClipboard(const std::vector<DocumentClipboardEntry>& entries,
                             const std::vector<std::string>& windowsPaths);
// The format a paste should use: 1 the private block, 2 a file list, 3 a
// picture, 0 nothing usable (the private block first).
constexpr int PASTE_NONE = 0;
constexpr int PASTE_DOCUMENTS = 1;
constexpr int PASTE_FILES = 2;
constexpr int PASTE_PICTURE = 3;
int GetPasteClipboardKind();

// What the clipboard offered when it was last asked, for enabling commands.
// Asked again in the background (a few times a second at most); the answer
// is never waited for. Waiting runs a nested event loop from the update
// handler, and a drop whose data arrived inside it would open its menu or
// messages while that loop holds back the input they need: the program
// would hang.
struct ClipboardOffer {
  bool documents = false;  // the private block
  bool files = false;      // a file list
  bool picture = false;    // the toolkit's picture or a bitmap file
  bool text = false;
};
ClipboardOffer LatestClipboardOffer();
// Makes the next LatestClipboardOffer ask at once (the program has just put
// something on the clipboard).
void ForgetClipboardOffer();
// The format other programs offer a bitmap file in.
constexpr char BITMAP_FILE_FORMAT_NAME[] = "image/bmp";

// The private block on the clipboard, parsed; false when there is none or
// it does not parse.
bool ReadDocumentClipboard(std::vector<DocumentClipboardEntry>& entries);
// The file list on the clipboard, as Windows paths.
bool ReadClipboardFiles(std::vector<std::string>& windowsPaths);
