// What kind of file an outside file is, whether another program holds it
// open, and the names its stored copy and its stack take in a folder.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/wintypes.h"

class CLead;
class CDesktopDb;

// The import's classification of a file.
enum ImportFileKind {
  IMPORT_TEXT = 1,
  IMPORT_WEB = 2,
  IMPORT_OFFICE = 3,
  IMPORT_IMAGE = 4,
  IMPORT_VIRTUAL_PRINTER = 5,
  IMPORT_DRAWING = 6,
  IMPORT_VIDEO = 7,
  IMPORT_SOUND = 8,
  IMPORT_PDF = 9,
  IMPORT_ENCRYPTED_IMAGE = 10,
  IMPORT_INTERNET_SHORTCUT = 11,
  IMPORT_SHORTCUT = 12,
  IMPORT_MEMO = 13,
  IMPORT_OTHER = 14,
};

// ItemType values of document rows.
enum ItemTypeCode {
  ITEM_OTHER = 0,
  ITEM_STACK = 1,
  ITEM_TEXT = 2,
  ITEM_WEB = 3,
  ITEM_OFFICE = 4,
  ITEM_IMAGE = 5,
  ITEM_VIDEO = 6,
  ITEM_SOUND = 7,
  ITEM_PDF = 8,
  ITEM_ENCRYPTED_IMAGE = 9,
  ITEM_SHORTCUT = 10,
  ITEM_INTERNET_SHORTCUT = 11,
  ITEM_MEMO = 12,
};

LONG ItemTypeOfImportKind(int kind);

// True when the file carries the current encryption tag.
bool HasEncryptionTag(const std::string& path);
// Whether the file opens for reading while others are denied writing
// (false: another program writes it, or it cannot be opened at all).
bool OpensDenyingWrite(const std::string& path);
// Whether the file opens for reading with no sharing at all.
bool OpensExclusively(const std::string& path);

// Why a file cannot be opened for an import, in the words the import's
// messages give before the file's name, from the error of its opening: held
// open by another program (a sharing or lock violation), or not to be read
// at all (no read permission; a pipe, a socket, a device or a folder under
// the name).
const char* ImportOpenRefusalReason(DWORD error);
// True when the file is held open by another program or cannot be read
// (no read permission; a pipe, a socket or a device under the name), after
// the message that says which when showMessage; else false with `kind` set.
bool ClassifyImportFile(int& kind, const std::string& path, bool showMessage);
// 4 image, 7 video, 8 sound or 0, by what the control reads of page 1.
int ProbeImageFileKind(CLead& control, const std::string& path);
// The base name plus a suffix ("その2", ...) that is free in the directory
// (with a trailing "\"); `counter` is kept by the caller between calls.
// A name is free when no file has it and a document's file may take it
// (MayNameDocumentFile, for the desktop of the main file `mainDbPath`):
// never one of the engine's or the program's work files beside the main
// file, never another file's text, never one whose text's name is taken.
std::string MakeUniqueDataName(int& counter, const std::string& directory, const std::string& base,
                               const std::string& suffix, const std::string& ext,
                               const std::string& mainDbPath);
// A stack title that no stack of the folder has (the title up to its last
// ".", then with "その%d" from 2).
std::string MakeUniqueStackTitle(CDesktopDb& db, LONG folderNo, const std::string& title);
// True when the name is refused (after the message).
bool CheckImportName(const std::string& title, int pageCount);
bool IsSameImageFormat(int format1, int format2, int bits1, int bits2);
std::uint32_t SwapBytes32(std::uint32_t value);
